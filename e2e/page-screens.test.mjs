// The main screen in the light and dark schemes, at the window's opening size and below the
// one-column width. With NORVEX_SCREENSHOT_DIR set, the screens are also saved there as PNG.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { quitFully, reload, startApp, until } from './page-support.mjs';

const SAMPLE = '# Verbale\n\n## Punti discussi\n\n- Budget del **terzo trimestre**\n- Tempi di consegna\n\n'
  + '| Chi | Cosa |\n|---|---|\n| Anna | Stima |\n\n> Nota: rivedere a fine mese.\n\n```\nesempio di codice\n```\n';

async function fill(app) {
  await app.invoke('save_history_entry', {
    category: 'Note di riunione', provider: 'manuale', model: '', inputText: 'appunti', sentText: 'appunti',
    outputMarkdown: SAMPLE, title: 'Verbale della riunione di lunedì',
  });
  await reload(app);
  await app.run((sample) => {
    const input = document.getElementById('inputText');
    input.value = 'Appunti sparsi della riunione di lunedì: budget del terzo trimestre, tempi di consegna.';
    input.dispatchEvent(new Event('input'));
    const output = document.getElementById('outputText');
    output.value = sample;
    output.dispatchEvent(new Event('input'));
  }, SAMPLE);
}

async function resize(app, width, height) {
  execFileSync('xdotool', ['windowsize', app.windowId(), String(width), String(height)]);
  await until(() => app.run((w) => window.innerWidth === w, width), { what: `a width of ${width}` });
  await sleep(300);
}

function layout(app) {
  return app.run(() => {
    const source = document.querySelector('.source-pane').getBoundingClientRect();
    const result = document.querySelector('.result-pane').getBoundingClientRect();
    return {
      sideBySide: Math.abs(source.top - result.top) < 1 && result.left > source.right,
      scrolls: document.documentElement.scrollHeight > window.innerHeight,
      background: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
    };
  });
}

for (const scheme of ['light', 'dark']) {
  test(`main screen, ${scheme} scheme`, async () => {
    const env = scheme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {};
    const app = await startApp({ env });
    const dir = process.env.NORVEX_SCREENSHOT_DIR;
    try {
      if (dir) mkdirSync(dir, { recursive: true });
      await fill(app);
      const sizes = [[1280, 820, true], [1000, 800, false]];
      for (const [width, height, sideBySide] of sizes) {
        await resize(app, width, height);
        const seen = await layout(app);
        assert.equal(seen.sideBySide, sideBySide, `${width}: two columns`);
        assert.equal(seen.scrolls, !sideBySide, `${width}: the page scrolls`);
        assert.equal(seen.background, scheme === 'dark' ? '#0d1722' : '#eef5f8');
        if (dir) await app.screenshot(join(dir, `main-${scheme}-${width}x${height}.png`));
      }
      if (dir) {
        await resize(app, 1280, 820);
        await app.run(() => document.getElementById('toggleHistory').click());
        await app.run(() => document.querySelector('.result-pane .tab[data-view="preview"]').click());
        await sleep(400);
        await app.screenshot(join(dir, `history-preview-${scheme}.png`));
      }
    } finally {
      await quitFully(app);
    }
  });
}
