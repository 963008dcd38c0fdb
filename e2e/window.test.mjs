// The one window: its size, its minimum, its title and a single instance per session.
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { APP, launchApp } from './testing/app.mjs';

// The size once it stops changing toward `expected` (GTK answers a resize asynchronously).
async function settledSize(id, expected) {
  let size;
  for (let waited = 0; waited < 5000; waited += 100) {
    size = app.windowSize(id);
    if (size.width === expected.width && size.height === expected.height) break;
    await sleep(100);
  }
  return size;
}

let app;
before(async () => { app = await launchApp(); });
after(async () => { await app?.quit(); });

test('the window opens at 1280 x 820 and cannot be made smaller than 900 x 620', async () => {
  const id = app.windowId();
  assert.deepEqual(app.windowSize(id), { width: 1280, height: 820 });
  const hints = execFileSync('xprop', ['-id', id, 'WM_NORMAL_HINTS']).toString();
  assert.match(hints, /program specified minimum size: 900 by 620/);
  assert.doesNotMatch(hints, /maximum size/);

  execFileSync('xdotool', ['windowsize', id, '400', '300']);
  assert.deepEqual(await settledSize(id, { width: 900, height: 620 }), { width: 900, height: 620 });
  let inner;
  for (let waited = 0; waited < 5000; waited += 100) {
    inner = await app.run(() => [innerWidth, innerHeight]);
    if (inner[0] === 900 && inner[1] === 620) break;
    await sleep(100);
  }
  assert.deepEqual(inner, [900, 620], 'the page sees the minimum too');

  execFileSync('xdotool', ['windowsize', id, '1500', '900']);
  assert.deepEqual(await settledSize(id, { width: 1500, height: 900 }), { width: 1500, height: 900 }, 'resizable');
});

test('a second start presents the running window and exits', async () => {
  const second = spawn(APP, [], { env: { ...process.env, HOME: app.home }, stdio: 'ignore' });
  const code = await new Promise((resolve) => second.on('exit', resolve));
  assert.equal(code, 0);
  const windows = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Norvex$']).toString();
  assert.equal(windows.trim().split('\n').length, 1);
  assert.equal(await app.url(), 'norvex://app/index.html');
});

test('without a display, start-up fails with its message and a failure status', () => {
  const env = { ...process.env, HOME: app.home };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(APP, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(result.status, 1);
  assert.match(result.stderr, /^errore durante l'avvio di Norvex: \S/m);
});

test('a plain file where the data folder goes: the window still opens and get_app_info answers', async () => {
  const home = mkdtempSync(join(tmpdir(), 'norvex-e2e-'));
  const dataDir = join(home, '.local', 'share', 'com.quendry.norvex');
  mkdirSync(join(home, '.local', 'share'), { recursive: true });
  writeFileSync(dataDir, 'not a folder');
  // The first app must be gone: one Norvex per session bus.
  await app.quit();
  app = null;
  const blocked = await launchApp({ home });
  try {
    const info = await blocked.invoke('get_app_info');
    assert.equal(info.data_dir, dataDir);
    await assert.rejects(blocked.invoke('load_categories'), /^Error: Scrittura di categories\.json non riuscita: /);
  } finally {
    await blocked.quit();
    rmSync(home, { recursive: true, force: true });
  }
});
