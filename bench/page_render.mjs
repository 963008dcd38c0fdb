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
// Leaving the preview: the preview of the same texts shown and left for the text box at the first
// part of its whole render; the same timer records the 2 s after. Back to the text: the same,
// once the preview is whole; the timer records the second after the click on the text tab.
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

// A timer due every 10 ms in the page, noting how late it runs: from now until stopWaitProbe, the
// longest wait of a task on the page's thread and the sum of all waits (the thread's busy time).
function startWaitProbe(app) {
  return app.run(() => {
    window.__waits = { longest: 0, total: 0 };
    let last = performance.now();
    window.__probe = setInterval(() => {
      const now = performance.now();
      const late = Math.max(0, now - last - 10);
      window.__waits.longest = Math.max(window.__waits.longest, late);
      window.__waits.total += late;
      last = now;
    }, 10);
  });
}

function stopWaitProbe(app) {
  return app.run(() => {
    clearInterval(window.__probe);
    return { longest: Math.round(window.__waits.longest), total: Math.round(window.__waits.total) };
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
  const wait = (await stopWaitProbe(app)).longest;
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
  const wait = (await stopWaitProbe(app)).longest;
  const said = await app.run(() => document.getElementById('toast').textContent);
  return `${Math.round(length / 1000)} KB: longest wait ${wait} ms (${said})`;
}

// Puts a text in the box as a user editing it would: in the text tab, in the box itself (a long
// text shown through the read-only view hands over to the box when the view is focused).
function editText(app, text) {
  return app.run((t) => {
    document.getElementById('outputTabRaw').click();
    const view = document.getElementById('outputStream');
    if (!view.classList.contains('hidden')) view.focus();
    const box = document.getElementById('outputText');
    box.value = t;
    box.dispatchEvent(new Event('input'));
  }, text);
}

// Leaving the preview: the preview of a long text in the box is shown, and left for the text at
// the first part of its whole render; the same timer records the page's thread for 2 s after.
async function leftPreviewWork(app, length) {
  await editText(app, DOCUMENT.slice(0, length));
  await app.runAsync(async () => {
    const pane = document.getElementById('previewPane');
    await new Promise((resolve) => {
      const watch = new MutationObserver((records) => {
        if (!records.some((r) => [...r.addedNodes].some((n) => n.classList?.contains('md-part')))) return;
        watch.disconnect();
        document.getElementById('outputTabRaw').click();
        resolve();
      });
      watch.observe(pane, { childList: true });
      document.getElementById('outputTabPreview').click();
    });
  });
  await startWaitProbe(app);
  await new Promise((resolve) => { setTimeout(resolve, 2000); });
  const waits = await stopWaitProbe(app);
  return `${Math.round(length / 1000)} KB: longest wait ${waits.longest} ms, ${waits.total} ms in all`;
}

// Back to the text: a long text in the box (as after an edit), its preview shown whole, then a
// click on the text tab; the same timer records the second after the click.
async function backToTextWait(app, length) {
  await editText(app, DOCUMENT.slice(0, length));
  await click(app, '#outputTabPreview');
  await until(() => app.run(() => !document.getElementById('previewPane').hasAttribute('aria-busy')),
    { what: 'the whole preview', timeout: 60000 });
  await startWaitProbe(app);
  await click(app, '#outputTabRaw');
  await new Promise((resolve) => { setTimeout(resolve, 1000); });
  return `${Math.round(length / 1000)} KB: longest wait ${(await stopWaitProbe(app)).longest} ms`;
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
  const left = [];
  for (const length of [150000, 400000]) left.push(await leftPreviewWork(app, length));
  console.log(`the page's thread after the preview of a long text is left: ${left.join('; ')}`);
  const back = [];
  for (const length of [150000, 400000]) back.push(await backToTextWait(app, length));
  console.log(`back to the text from the preview of a long text: ${back.join('; ')}`);
} finally {
  await quitFully(app);
}
