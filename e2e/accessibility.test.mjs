// The accessibility engine axe-core (node_modules, a development package: never part of the page)
// run inside the real window on every screen of the page, in the light and the dark scheme: no
// violation of serious or critical impact. With NORVEX_AXE_REPORT=<file> the violations of every
// screen and scheme (impact, rule, elements) are also written there as JSON.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { quitFully, startApp, until } from './page-support.mjs';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const BLOCKING = new Set(['serious', 'critical']);

const REPLY = '# Verbale\n\n## Decisioni\n\n- Budget del **terzo trimestre**\n- [Il portale](https://example.com)\n\n'
  + '| Chi | Cosa |\n|---|---|\n| Anna | Stima |\n\n> Nota: rivedere a fine mese.\n\n```\ncodice\n```\n';

async function seed(app) {
  for (const title of ['Verbale della riunione di lunedì', 'Lettera al fornitore']) {
    await app.invoke('save_history_entry', {
      category: 'Note di riunione', provider: 'manuale', model: '', inputText: 'appunti sparsi',
      sentText: 'Contesto\n\nappunti sparsi', outputMarkdown: REPLY, title,
    });
  }
  await app.invoke('save_phrases', {
    phrases: [
      { id: 'p1', text: 'Rispondi in italiano.', enabled: true, position: 'head' },
      { id: 'p2', text: 'Elenca le azioni.', enabled: false, position: 'tail' },
    ],
  });
}

// The page shows what was stored and a text in both boxes, as after a day of use.
async function fillMainScreen(app) {
  await app.run(() => location.reload());
  await until(() => app.run(() => !!window.__norvexPage && document.querySelectorAll('#phrasesList li').length === 2)
    .catch(() => false), { what: 'the reloaded page' });
  await app.run((reply) => {
    for (const [id, text] of [['inputText', 'Appunti sparsi della riunione di lunedì.'], ['outputText', reply]]) {
      const box = document.getElementById(id);
      box.value = text;
      box.dispatchEvent(new Event('input'));
    }
  }, REPLY);
}

// Shown, and done sliding or fading in: axe measures the colours as they are drawn.
const shown = (app, id) => until(() => app.run((el) => {
  const node = document.getElementById(el);
  return !node.classList.contains('hidden') && node.getAnimations({ subtree: true }).length === 0;
}, id), { what: `#${id} shown` });
const hidden = (app, id) => until(() => app.run((el) => document.getElementById(el).classList.contains('hidden'), id),
  { what: `#${id} hidden` });

// Each screen: how to reach it from the one before, and the part of the page axe looks at
// (the whole document for the main screen).
const SCREENS = [
  { name: 'main screen', context: null, open: async () => {} },
  { name: 'main screen, preview tab', context: null,
    open: async (app) => app.click('.result-pane .tab[data-view="preview"]'),
    close: async (app) => app.click('.result-pane .tab[data-view="raw"]') },
  { name: 'phrases panel', context: '#phrasesBox', open: async () => {} },
  { name: 'history panel', context: '#historyPanel',
    open: async (app) => { await app.click('#toggleHistory'); await shown(app, 'historyPanel'); } },
  { name: 'history entry dialog', context: '#historyDetailOverlay',
    open: async (app) => { await app.click('#historyList .history-item .h-title'); await shown(app, 'historyDetailOverlay'); },
    close: async (app) => {
      await app.click('#historyDetailOverlay .modal-foot [data-close]');
      await hidden(app, 'historyDetailOverlay');
      await app.click('#closeHistory');
      await hidden(app, 'historyPanel');
    } },
  { name: 'send preview', context: '#sendPreviewOverlay',
    open: async (app) => { await app.click('#previewSend'); await shown(app, 'sendPreviewOverlay'); },
    close: async (app) => { await app.click('#sendPreviewOverlay .modal-foot [data-close]'); await hidden(app, 'sendPreviewOverlay'); } },
  { name: 'settings, AI e chiavi API', context: '#settingsOverlay',
    open: async (app) => { await app.click('#openSettings'); await shown(app, 'settingsOverlay'); } },
  { name: 'settings, Categorie', context: '#settingsOverlay',
    open: async (app) => app.click('#settingsOverlay .stab[data-tab="tabCategories"]') },
  { name: 'settings, Generale', context: '#settingsOverlay',
    open: async (app) => app.click('#settingsOverlay .stab[data-tab="tabGeneral"]'),
    close: async (app) => { await app.click('#settingsOverlay .modal-foot [data-close]'); await hidden(app, 'settingsOverlay'); } },
  // The tones the logic switches on the status line and the toast, each as it is drawn.
  ...[['status', 'busy'], ['status', 'warn'], ['status', 'err'], ['toast', 'err'], ['toast', '']].map(([what, tone]) => ({
    name: `${what} ${tone || 'plain'}`,
    context: what === 'status' ? '#statusLine' : '#toast',
    open: async (app) => app.run((kind, cls) => {
      const node = document.getElementById(kind === 'status' ? 'statusLine' : 'toast');
      node.textContent = 'Un messaggio di prova per il contrasto.';
      node.className = kind === 'status' ? `status ${cls}` : `toast ${cls}`;
    }, what, tone),
  })),
];

async function audit(app, context) {
  const result = await app.runAsync((where) => window.axe.run(where ?? document, { resultTypes: ['violations'] })
    .then((r) => r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }))),
  context);
  if (result.rejected) throw new Error(`axe: ${result.rejected}`);
  return result;
}

const report = {};

for (const scheme of ['light', 'dark']) {
  describe(`axe-core on every screen, ${scheme} scheme`, () => {
    let app;

    before(async () => {
      app = await startApp({ env: scheme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {} });
      await seed(app);
      await fillMainScreen(app);
      await app.inject(AXE_SOURCE);
    });

    after(async () => {
      if (app) await quitFully(app);
      if (process.env.NORVEX_AXE_REPORT) writeFileSync(process.env.NORVEX_AXE_REPORT, JSON.stringify(report, null, 1));
    });

    test('the window shows the scheme asked for', async () => {
      assert.equal(await app.run(() => matchMedia('(prefers-color-scheme: dark)').matches), scheme === 'dark');
    });

    test('no violation of serious or critical impact', async () => {
      const blocking = [];
      for (const screen of SCREENS) {
        await screen.open(app);
        const violations = await audit(app, screen.context);
        report[`${scheme} · ${screen.name}`] = violations;
        for (const v of violations.filter((x) => BLOCKING.has(x.impact))) {
          blocking.push(`${screen.name}: ${v.impact} ${v.id} on ${v.nodes.join(', ')}`);
        }
        if (screen.close) await screen.close(app);
      }
      assert.deepEqual(blocking, []);
    });
  });
}
