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
