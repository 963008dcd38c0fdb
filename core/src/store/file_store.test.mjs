// The data folder and its files through norvex-bridge, as the window and the bridge share them:
// the folder's permissions, files that exist but cannot be read, and two processes saving at the
// same time.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Bridge, dataDir, makeHome } from '../cli/testing/bridge.mjs';
import { DEFAULT_SETTINGS, readText, writeData } from './testing/store_files.mjs';

// Root reads every file whatever its permissions, so the bridge runs as nobody to meet one it
// cannot read.
const AS_NOBODY = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'];
const rootNeeded = process.getuid() === 0 ? {} : { skip: 'needs root to run the bridge as nobody' };

const ENTRY_ARGS = {
  category: 'c', provider: 'p', model: 'm', inputText: 'i', sentText: 's', outputMarkdown: 'o',
  title: 't',
};

function modeOf(path) {
  return statSync(path).mode & 0o777;
}

function useHome(t) {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  return home;
}

async function withBridge(options, work) {
  const bridge = new Bridge(options);
  try {
    return await work(bridge);
  } finally {
    await bridge.close();
  }
}

test('the data folder is for its owner only; its parents are made as usual', async (t) => {
  const fresh = useHome(t);
  await withBridge({ home: fresh }, (bridge) => bridge.call('load_history'));
  const umask = process.umask();
  assert.equal(modeOf(dataDir(fresh)), 0o700);
  assert.equal(modeOf(join(fresh, '.local', 'share')), 0o777 & ~umask);
  assert.equal(modeOf(join(fresh, '.local')), 0o777 & ~umask);

  // A folder of ours left wider by an earlier version is narrowed at start.
  const earlier = useHome(t);
  mkdirSync(dataDir(earlier), { recursive: true });
  chmodSync(dataDir(earlier), 0o755);
  await withBridge({ home: earlier }, (bridge) => bridge.call('load_history'));
  assert.equal(modeOf(dataDir(earlier)), 0o700);
});

test('two processes saving at once: no save fails and every acknowledged entry is kept', async (t) => {
  const home = useHome(t);
  const bridges = [new Bridge({ home }), new Bridge({ home })];
  t.after(() => Promise.all(bridges.map((bridge) => bridge.close())));
  await Promise.all(bridges.map((bridge) => bridge.call('load_history')));
  const perBridge = 150;
  const saves = bridges.flatMap((bridge, b) => Array.from({ length: perBridge }, (_, i) =>
    bridge.request('save_history_entry', { ...ENTRY_ARGS, title: `${b}-${i}` })));
  const replies = await Promise.all(saves);
  const failed = replies.filter((reply) => 'error' in reply).map((reply) => reply.error);
  assert.deepEqual(failed, []);
  // A save answers the history as it wrote it, its own entry last.
  const acknowledged = replies.map((reply) => reply.ok.at(-1).title);
  const stored = await withBridge({ home }, (bridge) => bridge.call('load_history'));
  assert.deepEqual(stored.map((entry) => entry.title).sort(), acknowledged.sort());
});

test('a data file that exists but cannot be read is never replaced', rootNeeded, async (t) => {
  const home = useHome(t);
  const dir = dataDir(home);
  const entry = (id) => ({ id, created_at: '2024-05-06T07:08:09+00:00', title: `Voce ${id}` });
  const files = {
    'history.json': JSON.stringify([entry('a'), entry('b'), entry('c')]),
    'settings.json': JSON.stringify({ last_category: 'mia', imported_legacy: true }),
    'categories.json': JSON.stringify([{ id: 'mia', label: 'Mia', prompt: 'Fai così' }]),
    'phrases.json': JSON.stringify([{ id: 'mia', text: 'La mia frase' }]),
  };
  for (const [file, text] of Object.entries(files)) writeData(dir, file, text);
  execFileSync('chown', ['-R', 'nobody:nogroup', home]);
  for (const file of Object.keys(files)) chmodSync(join(dir, file), 0o000);
  const bridge = new Bridge({
    home, prefix: AS_NOBODY, env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' },
  });
  t.after(() => bridge.close());

  const refused = [
    ['save_history_entry', ENTRY_ARGS, 'history.json'],
    ['delete_history_entry', { id: 'a' }, 'history.json'],
    ['clear_history', undefined, 'history.json'],
    ['save_settings', { settings: { last_category: 'altra' } }, 'settings.json'],
    ['save_categories', { categories: [{ id: 'x', label: 'X', prompt: 'P' }] }, 'categories.json'],
    ['save_phrases', { phrases: [] }, 'phrases.json'],
  ];
  for (const [cmd, args, file] of refused) {
    assert.equal((await bridge.request(cmd, args)).error,
      `Lettura di ${file} non riuscita: Permission denied (os error 13)`, cmd);
  }
  // The start-up call still answers, and the loads show the defaults meanwhile.
  assert.equal((await bridge.call('get_app_info')).legacy_imported, false);
  assert.deepEqual(await bridge.call('load_settings'), DEFAULT_SETTINGS);
  assert.deepEqual(await bridge.call('load_history'), []);
  assert.equal((await bridge.call('load_categories'))[0].id, 'documentazione-tecnica');
  assert.equal((await bridge.call('load_phrases'))[0].id, 'esempio-lingua');

  for (const [file, text] of Object.entries(files)) {
    assert.equal(readText(dir, file), text, file);
    assert.equal(modeOf(join(dir, file)), 0, file);
  }
  assert.deepEqual(readdirSync(dir).sort(), [...Object.keys(files), 'store.lock'].sort());
});
