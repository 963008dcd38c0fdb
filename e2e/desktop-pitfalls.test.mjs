// Two ways a Linux desktop lets a web-view app down, and what the window does about them: no
// Secret Service on the session bus (the stored API keys cannot be read), and a graphics driver
// whose EGL makes WebKit's web process abort (a blank window otherwise).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { APP } from './testing/app.mjs';
import { quitFully, startApp, until } from './page-support.mjs';

const NO_SECRET_SERVICE =
  'Il portachiavi di sistema (Secret Service) non è raggiungibile: Norvex non può leggere le chiavi API '
  + 'salvate né salvarne di nuove, quindi i servizi che ne richiedono una risultano da configurare. '
  + 'Avvia GNOME Keyring o KWallet e riapri Norvex.';

const messages = (app) => app.nativeLog().filter((c) => c.service === 'dialog.message');

// A session bus of its own that can start no service, so no Secret Service can answer on it.
async function bareSessionBus(dir) {
  mkdirSync(join(dir, 'services'));
  const config = join(dir, 'session.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <servicedir>${join(dir, 'services')}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
</busconfig>
`);
  const daemon = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const [address] = await once(createInterface({ input: daemon.stdout }), 'line');
  return { address, stop: () => daemon.kill('SIGTERM') };
}

describe('without a Secret Service', () => {
  let dir;
  let bus;
  let app;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'norvex-nobus-'));
    bus = await bareSessionBus(dir);
    app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  });

  after(async () => {
    if (app) await quitFully(app);
    bus?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('the window says why no key can be kept, and saving a key fails with the reason', async () => {
    const [notice] = await until(() => messages(app).length && messages(app), { what: 'the start-up notice' });
    assert.deepEqual(notice, { service: 'dialog.message', title: 'Norvex', text: NO_SECRET_SERVICE, kind: 'warning' });

    const settings = await app.invoke('load_settings');
    settings.providers.openai = { enabled: true, api_key: 'sk-non-salvabile', model: '', base_url: '', api_version: '' };
    await assert.rejects(app.invoke('save_settings', { settings }), (error) => {
      assert.equal(error.reply, 'Impossibile salvare la chiave API di «openai»: il portachiavi di sistema '
        + '(Secret Service) non è raggiungibile. Avvia GNOME Keyring o KWallet e riprova.');
      return true;
    });
    assert.equal(messages(app).length, 1, 'the notice is shown once');
  });
});

// Started without WebKitWebDriver, whose session would die with the first web process: the
// start-up marks of NORVEX_TEST_TRACE tell when the web process ended and when the page, loaded
// again, had its first reply delivered.
describe('a graphics driver whose EGL fails', () => {
  let home;
  let child;

  after(() => {
    child?.kill('SIGTERM');
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('the page is loaded again, drawn in software, and talks to the core', async () => {
    home = mkdtempSync(join(tmpdir(), 'norvex-egl-'));
    const nativeLog = join(home, 'native-calls.jsonl');
    child = spawn(APP, [], {
      // An EGL dispatcher with no usable vendor: WebKit's first web process aborts at start.
      env: { ...process.env, HOME: home, NORVEX_TEST_TRACE: '1', NORVEX_TEST_NATIVE_LOG: nativeLog,
        __EGL_VENDOR_LIBRARY_FILENAMES: '/nonexistent/egl_vendor.json' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    const marks = [];
    const done = new Promise((resolve, reject) => {
      createInterface({ input: child.stderr }).on('line', (line) => {
        const mark = /^norvex-trace (\S+)/.exec(line)?.[1];
        if (mark) marks.push(mark);
        if (mark === 'first-delivery') resolve();
      });
      child.on('exit', (code) => reject(new Error(`the app ended (${code}) after ${marks.join(', ')}`)));
    });
    await Promise.race([done, sleep(30000, undefined, { ref: false }).then(() => { throw new Error(`no page after ${marks.join(', ')}`); })]);
    assert.equal(marks.filter((m) => m === 'web-process-terminated').length, 1, marks.join(', '));
    assert.ok(marks.indexOf('web-process-terminated') < marks.indexOf('first-message'), marks.join(', '));
    assert.equal(existsSync(nativeLog), false, 'no error box was needed');
  });
});
