// The window's draft in the real window: the texts and the choices come back after the process is
// killed or the window closed at once, and a damaged draft is moved aside while the window starts
// empty.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import {
  existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  quitFully, startApp, startProviderServer, type, click, until, useScriptedProvider, value,
} from './page-support.mjs';

const homes = [];
after(() => homes.forEach((home) => rmSync(home, { recursive: true, force: true })));

function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'norvex-drafts-'));
  homes.push(home);
  return home;
}

const dataDirOf = (home) => join(home, '.local', 'share', 'com.quendry.norvex');

function storedDraft(dir) {
  try {
    return JSON.parse(readFileSync(join(dir, 'draft.json'), 'utf8'));
  } catch {
    return null;
  }
}

// As a user's choice: the select's value changes and it says so.
function choose(app, id, optionValue) {
  return app.run((selectId, v) => {
    const select = document.getElementById(selectId);
    select.value = v;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, id, optionValue);
}

async function killHard(app) {
  const pid = app.pid;
  process.kill(pid, 'SIGKILL');
  await until(() => !existsSync(`/proc/${pid}`), { what: 'the killed app to go' });
  app.driver.kill('SIGTERM');
  await app.driver.exited;
}

test('the texts, the category and the AI come back after the app is killed', async (t) => {
  const server = await startProviderServer();
  t.after(() => server.close());
  server.add({ id: 'reply', play: 'openai', fragments: ['# Verbale\n\n', '- punto uno\n'] });
  const home = freshHome();
  let app = await startApp({ home });
  try {
    // Two services offered: the scripted one, which runs, and Ollama, chosen afterwards.
    const settings = await app.invoke('load_settings');
    settings.providers.ollama = { enabled: true, api_key: '', model: '', base_url: '', api_version: '' };
    await app.invoke('save_settings', { settings });
    await useScriptedProvider(app, server, 'reply');

    await type(app, '#inputText', 'appunti della riunione');
    await click(app, '#formatBtn');
    await until(async () => (await value(app, 'outputText')) === '# Verbale\n\n- punto uno\n',
      { what: 'the reply in the box' });
    await choose(app, 'category', 'note-riunione');
    await choose(app, 'provider', 'ollama');
    await type(app, '#inputText', ', seconda parte');

    const expected = {
      input_text: 'appunti della riunione, seconda parte', output_text: '# Verbale\n\n- punto uno\n',
      category: 'note-riunione', provider: 'ollama',
    };
    await until(() => JSON.stringify(storedDraft(app.dataDir)) === JSON.stringify(expected),
      { what: 'the draft written after the last change' });
    await killHard(app);

    app = await startApp({ home });
    await until(async () => (await value(app, 'inputText')) === expected.input_text,
      { what: 'the text back' });
    assert.equal(await value(app, 'outputText'), expected.output_text);
    assert.equal(await value(app, 'category'), 'note-riunione');
    assert.equal(await value(app, 'provider'), 'ollama');
    assert.equal(await app.run(() => document.getElementById('inputCount').textContent),
      '37 caratteri · 5 parole');
  } finally {
    await quitFully(app);
  }
});

// A window manager's close button, ready to be pressed at once.
async function closeButton(app) {
  const script = new URL('./testing/close-window.py', import.meta.url).pathname;
  const closer = spawn(script, [app.windowId()], { stdio: ['pipe', 'pipe', 'inherit'] });
  await once(closer.stdout, 'data');
  return async () => {
    closer.stdin.end('\n');
    await once(closer, 'exit');
  };
}

test('closing the window right after typing keeps what was typed', async () => {
  const home = freshHome();
  let app = await startApp({ home });
  try {
    const close = await closeButton(app);
    await type(app, '#inputText', 'scritto un attimo prima di chiudere');
    // Well within the second the draft waits after a change: only the close can write it.
    const pid = app.pid;
    await close();
    await until(() => !existsSync(`/proc/${pid}`), { what: 'the window to close and the app to end' });
    await quitFully(app);

    app = await startApp({ home });
    await until(async () => (await value(app, 'inputText')) === 'scritto un attimo prima di chiudere',
      { what: 'the text back' });
  } finally {
    await quitFully(app);
  }
});

test('a damaged draft is moved aside and the window starts empty, without an error box', async () => {
  const home = freshHome();
  const dir = dataDirOf(home);
  mkdirSync(dir, { recursive: true });
  const damaged = '{"input_text": "tagliato a met';
  writeFileSync(join(dir, 'draft.json'), damaged);

  const app = await startApp({ home });
  try {
    const aside = await until(() => {
      const found = readdirSync(dir).filter((name) => name.startsWith('draft.json.invalid-'));
      return !existsSync(join(dir, 'draft.json')) && found.length === 1 ? found[0] : null;
    }, { what: 'the damaged draft moved aside' });
    assert.equal(readFileSync(join(dir, aside), 'utf8'), damaged);
    assert.equal(await value(app, 'inputText'), '');
    assert.equal(await value(app, 'outputText'), '');
    assert.deepEqual(app.nativeLog(), []);
  } finally {
    await quitFully(app);
  }
});
