// The window's zoom from the keyboard, in the real window: Ctrl+plus (and Ctrl+=, keypad plus),
// Ctrl+minus and Ctrl+0 change the page's zoom between 50 % and 200 %, the page never gets those
// keys, and the level is back after a restart, kept in a file of its own.
//
// The window handles these keys before its web view, and WebDriver's key input goes to the web
// view directly, so the keys are pressed as real X key events (xdotool) on the focused window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { quitFully, startApp, until } from './page-support.mjs';

// The page's zoom in percent: the window's width over the page's width in CSS pixels.
const zoomOf = (app) => app.run(() => Math.round((100 * window.outerWidth) / window.innerWidth));

function xdotool(...args) {
  return execFileSync('xdotool', args, { timeout: 10000 }).toString().trim();
}

function focusWindow() {
  const window = xdotool('search', '--sync', '--onlyvisible', '--name', '^Norvex$').split('\n')[0];
  xdotool('windowfocus', '--sync', window);
}

// Presses each of `keys` in turn, then waits for the zoom to read `percent`.
async function press(app, keys, percent) {
  const list = [keys].flat();
  xdotool('key', '--clearmodifiers', ...list);
  await until(async () => (await zoomOf(app)) === percent, { what: `${list.join(' ')} to reach ${percent} %` });
}

// Presses `keys` and then Ctrl+A, which the page sees: once it has, every key before it has been
// handled, and the zoom must still read `percent`.
async function pressPastLimit(app, keys, percent) {
  const seen = (await pageKeys(app)).length;
  xdotool('key', '--clearmodifiers', ...keys, 'ctrl+a');
  await until(async () => (await pageKeys(app)).length > seen, { what: 'Ctrl+A in the page' });
  assert.equal(await zoomOf(app), percent);
}

// The keys the page saw, other than the modifiers themselves.
const pageKeys = (app) => app.run(() => window.__keysSeen);
const watchPageKeys = (app) => app.run(() => {
  window.__keysSeen = [];
  document.addEventListener('keydown', (e) => {
    if (!['Control', 'Shift'].includes(e.key)) window.__keysSeen.push(e.key);
  }, true);
});

describe('zoom', () => {
  let home;
  let app;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'norvex-zoom-'));
    app = await startApp({ home });
    focusWindow();
  });

  after(async () => {
    if (app) await quitFully(app);
    rmSync(home, { recursive: true, force: true });
  });

  test('the keys step the zoom within 50 % and 200 %, and the page never gets them', async () => {
    assert.equal(await zoomOf(app), 100);
    await watchPageKeys(app);
    for (const [keys, percent] of [
      ['ctrl+plus', 110],
      ['ctrl+equal', 125],
      ['ctrl+KP_Add', 150],
      ['ctrl+minus', 125],
      ['ctrl+KP_Subtract', 110],
      ['ctrl+0', 100],
    ]) {
      await press(app, keys, percent);
    }
    await pressPastLimit(app, Array(6).fill('ctrl+minus'), 50);  // 90 80 75 67 50, then once more
    await pressPastLimit(app, ['ctrl+0', ...Array(7).fill('ctrl+plus')], 200);
    // Only Ctrl+A, a shortcut that is not the zoom's, reached the page.
    assert.deepEqual(await pageKeys(app), ['a', 'a']);
    await press(app, 'ctrl+minus', 175);
  });

  test('the level is back after a restart, kept apart from the data files', async () => {
    const dataDir = app.dataDir;
    const dataFiles = () => Object.fromEntries(readdirSync(dataDir).filter((f) => f !== 'window.json')
      .map((f) => [f, readFileSync(join(dataDir, f), 'utf8')]));
    assert.deepEqual(JSON.parse(readFileSync(join(dataDir, 'window.json'), 'utf8')), { zoomPercent: 175 });
    const before = dataFiles();
    await quitFully(app);
    app = null;

    app = await startApp({ home });
    focusWindow();
    assert.equal(await zoomOf(app), 175);
    await press(app, 'ctrl+0', 100);
    assert.deepEqual(JSON.parse(readFileSync(join(dataDir, 'window.json'), 'utf8')), { zoomPercent: 100 });
    assert.deepEqual(dataFiles(), before, 'the zoom touches no other file');
  });
});
