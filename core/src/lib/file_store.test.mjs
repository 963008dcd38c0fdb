// The data folder and its files through norvex-bridge, as the window and the bridge share them:
// the folder's permissions and two processes saving at the same time.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Bridge, dataDir, makeHome } from '../bridge/testing/bridge.mjs';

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
    bridge.request('save_history_entry', {
      category: 'c', provider: 'p', model: 'm', inputText: 'i', sentText: 's', outputMarkdown: 'o',
      title: `${b}-${i}`,
    })));
  const replies = await Promise.all(saves);
  const failed = replies.filter((reply) => 'error' in reply).map((reply) => reply.error);
  assert.deepEqual(failed, []);
  // A save answers the history as it wrote it, its own entry last.
  const acknowledged = replies.map((reply) => reply.ok.at(-1).title);
  const stored = await withBridge({ home }, (bridge) => bridge.call('load_history'));
  assert.deepEqual(stored.map((entry) => entry.title).sort(), acknowledged.sort());
});
