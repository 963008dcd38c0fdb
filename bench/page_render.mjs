#!/usr/bin/env node
// How long the real window's page holds its thread to render Markdown that marked handles slowly
// in this engine, to open the dialog of a long history entry and to copy a long reply formatted.
//
//   bench/page_stream.sh bench/page_render.mjs     (NORVEX_APP=<build>/norvex-automation for another build)
//
// Texts: paragraphs with ~ that nothing closes ("circa ~10 persone"), e-mail threads of nested
// quotes continued by unquoted lines, and a line of list marks that is no thematic break; each
// rendered once by the page's own renderer (`renderMarkdown`, as the preview, the dialog, the print
// and the exports do for a text under 50,000 characters), timed around the call.
// Dialog: a structured reply (headings, lists, tables, code) of 60, 150 and 400 KB is saved to the
// history and its entry opened by a click; a timer due every 10 ms records the longest wait of a
// task on the page's thread from the click until the reply is in place.
// Formatted copy: the same replies in the result box, "Copia formattato" clicked; the same timer
// records the longest wait from the click until the copy is announced.
import { KEY, click, pressKeys, quitFully, startApp, until } from '../e2e/page-support.mjs';

const TEXTS = [
  ['~ left open', 'circa ~10 persone e ~20 euro, ', [5000, 10000, 20000]],
  ['quotes, 3 levels and a reply', '> > > prima\n> > seconda\n> terza\nrisposta\n', [5000, 10000, 20000]],
  ['quotes, 2 levels and a reply', '> > citazione doppia\n> citazione\nrisposta\n', [10000, 20000]],
  ['list marks on one line', '- ', [2000, 4000, 8000]],
];
const DOCUMENT = Array.from({ length: 1700 }, (_, i) => [
  `## Sezione ${i}\n`, '\n', `Un paragrafo con **grassetto**, *corsivo* e \`codice\` numero ${i},\n`,
  `e un [collegamento](https://example.com/${i}) alla fine.\n`, '\n', `- voce ${i}\n`, '- altra voce\n',
  '  - sotto voce\n', '\n', '| a | b |\n', '|---|---|\n', `| ${i} | x |\n`, '\n', '```js\n',
  `const x = ${i};\n`, '```\n', '\n']).flat().join('');

async function renderTimes(app) {
  const rows = [];
  for (const [name, unit, lengths] of TEXTS) {
    const times = await app.run((unit, lengths) => lengths.map((length) => {
      const text = unit.repeat(Math.ceil(length / unit.length)).slice(0, length) + (unit === '- ' ? 'x' : '');
      const started = performance.now();
      window.__norvexPage.renderMarkdown(text);
      return `${length} chars ${Math.round(performance.now() - started)} ms`;
    }), unit, lengths);
    rows.push(`${name}: ${times.join(', ')}`);
  }
  return rows;
}

// A timer due every 10 ms in the page, noting how late it runs: the longest wait of a task on the
// page's thread from now until longestWait.
function startWaitProbe(app) {
  return app.run(() => {
    window.__longestWait = 0;
    let last = performance.now();
    window.__probe = setInterval(() => {
      const now = performance.now();
      window.__longestWait = Math.max(window.__longestWait, now - last - 10);
      last = now;
    }, 10);
  });
}

function longestWait(app) {
  return app.run(() => {
    clearInterval(window.__probe);
    return Math.round(window.__longestWait);
  });
}

async function dialogWait(app, length) {
  const saved = await app.run(() => window.__norvexPage.store.history.length);
  await app.run((text) => {
    const box = document.getElementById('outputText');
    box.value = text;
    box.dispatchEvent(new Event('input'));
    document.getElementById('saveHistory').click();
  }, DOCUMENT.slice(0, length));
  await until(() => app.run((saved) => window.__norvexPage.store.history.length > saved, saved), { what: 'the entry saved' });
  await app.run(() => {
    if (document.getElementById('historyPanel').classList.contains('hidden')) {
      document.getElementById('toggleHistory').click();
    }
  });
  await until(() => app.run(() => !!document.querySelector('#historyList .h-title')), { what: 'the entry listed' });
  await startWaitProbe(app);
  await click(app, '#historyList .h-title');
  await until(() => app.run(() => document.getElementById('detailOutput').getAttribute('aria-busy') !== 'true'
    && document.querySelectorAll('#detailOutput h2').length > 0), { what: 'the reply in the dialog', timeout: 60000 });
  const wait = await longestWait(app);
  const headings = await app.run(() => document.querySelectorAll('#detailOutput h2').length);
  await pressKeys(app, KEY.escape, '#loadDetailIntoEditor');
  return `${Math.round(length / 1000)} KB (${headings} sections): longest wait ${wait} ms`;
}

async function formattedCopyWait(app, length) {
  await app.run((text) => {
    if (!document.getElementById('historyPanel').classList.contains('hidden')) {
      document.getElementById('toggleHistory').click();
    }
    const box = document.getElementById('outputText');
    box.value = text;
    box.dispatchEvent(new Event('input'));
    document.getElementById('toast').textContent = '';
  }, DOCUMENT.slice(0, length));
  await startWaitProbe(app);
  await click(app, '#copyFormatted');
  await until(() => app.run(() => document.getElementById('toast').textContent !== ''),
    { what: 'the copy announced', timeout: 60000 });
  const wait = await longestWait(app);
  const said = await app.run(() => document.getElementById('toast').textContent);
  return `${Math.round(length / 1000)} KB: longest wait ${wait} ms (${said})`;
}

const app = await startApp();
try {
  await app.runAsync(async () => { await window.__norvexPage.loadMarkdown(); });
  for (const row of await renderTimes(app)) console.log(row);
  const dialog = [];
  for (const length of [60000, 150000, 400000]) dialog.push(await dialogWait(app, length));
  console.log(`opening a long entry's dialog: ${dialog.join('; ')}`);
  const copies = [];
  for (const length of [60000, 150000, 400000]) copies.push(await formattedCopyWait(app, length));
  console.log(`formatted copy of a long reply: ${copies.join('; ')}`);
} finally {
  await quitFully(app);
}
