// Printing the result, in the real window: the test build prints to a PDF file instead of showing
// the print dialog (NORVEX_TEST_PRINT_PATH), and pdftotext reads back what was printed: the
// rendered document alone, never the app's controls.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  KEY, click, quitFully, setOutput, startApp, until,
} from './page-support.mjs';

const TAB = '\uE004';

const REPLY = [
  '# Relazione trimestrale',
  '',
  'Un riepilogo **importante** per la direzione.',
  '',
  '## Vendite del Nord',
  '',
  '- primo punto',
  '- secondo punto',
  '',
  '| Regione | Totale |',
  '| --- | ---: |',
  '| Nord | 1200 |',
  '',
  '### Prossimi passi',
].join('\n');

// Texts of the window that must never reach the paper.
const APP_LABELS = [
  'Norvex', 'Markdown', 'Anteprima', 'Copia formattato', 'Esporta .html', 'Stampa', 'Salva nello storico',
  'Storico', 'Impostazioni', 'Pronto.', 'Qui comparirà',
];

const toastText = (app) => app.run(() => document.getElementById('toast').textContent);

function pdfPages(path) {
  const info = execFileSync('pdfinfo', [path], { timeout: 20000 }).toString('utf8');
  return Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
}

function pdfText(path) {
  return execFileSync('pdftotext', ['-enc', 'UTF-8', path, '-'], { timeout: 20000 }).toString('utf8');
}

// A PDF that is still being written does not read yet.
function pdfTextOrEmpty(path) {
  try {
    return pdfText(path);
  } catch {
    return '';
  }
}

describe('printing the result', () => {
  let app;
  let out;
  let pdf;

  before(async () => {
    out = mkdtempSync(join(tmpdir(), 'norvex-print-'));
    pdf = join(out, 'documento.pdf');
    app = await startApp({ env: { NORVEX_TEST_PRINT_PATH: pdf } });
  });

  after(async () => {
    if (app) await quitFully(app);
    rmSync(out, { recursive: true, force: true });
  });

  test('with no result there is nothing to print', async () => {
    await click(app, '#printOutput');
    assert.equal(await toastText(app), "Non c'è ancora nessun Markdown da stampare.");
    assert.equal(existsSync(pdf), false);
  });

  test('the button prints the rendered document alone as a PDF', async () => {
    await setOutput(app, REPLY);
    await click(app, '#printOutput');
    await until(async () => (await toastText(app)) === 'Documento inviato alla stampa.', { timeout: 30000, what: 'the print' });
    assert.deepEqual(app.nativeLog().filter((c) => c.service === 'print.page'),
      [{ service: 'print.page', documentName: 'relazione-trimestrale', path: pdf }]);

    const text = pdfText(pdf);
    for (const heading of ['Relazione trimestrale', 'Vendite del Nord', 'Prossimi passi']) {
      assert.match(text, new RegExp(heading), heading);
    }
    assert.match(text, /Un riepilogo importante per la direzione\./);
    assert.match(text, /Nord\s+1200/);
    assert.doesNotMatch(text, /#|\*\*|\| ---/, 'rendered, not the Markdown source');
    for (const label of APP_LABELS) assert.doesNotMatch(text, new RegExp(label), label);
    // The print copy is emptied afterwards; the window shows what it showed.
    assert.deepEqual(await app.run(() => [document.getElementById('printCopy').childNodes.length,
      document.getElementById('outputText').value.length]), [0, REPLY.length]);
  });

  test('Ctrl+P prints what the box holds now, from the keyboard alone', async () => {
    const before = statSync(pdf).mtimeMs;
    await setOutput(app, '# Seconda stampa\n\nSolo questo.');
    await app.run(() => document.getElementById('outputText').focus());
    await app.press([KEY.control, 'p']);
    await until(() => app.nativeLog().filter((c) => c.service === 'print.page').length === 2, { what: 'the second print' });
    await until(() => statSync(pdf).mtimeMs !== before && /Seconda stampa/.test(pdfTextOrEmpty(pdf)), { timeout: 30000, what: 'the new PDF' });
    const text = pdfText(pdf);
    assert.match(text, /Solo questo\./);
    assert.doesNotMatch(text, /Relazione trimestrale/);
  });

  test('a document longer than a page prints whole, over several pages', async () => {
    const sections = Array.from({ length: 40 }, (_, i) => `## Sezione ${i + 1}\n\n${'Testo di riempimento. '.repeat(30)}`);
    await setOutput(app, `# Documento lungo\n\n${sections.join('\n\n')}\n\nUltima riga del documento.`);
    const printed = app.nativeLog().filter((c) => c.service === 'print.page').length;
    await click(app, '#printOutput');
    await until(() => app.nativeLog().filter((c) => c.service === 'print.page').length > printed, { what: 'the print' });
    await until(() => /Ultima riga del documento/.test(pdfTextOrEmpty(pdf)), { timeout: 30000, what: 'the last line on paper' });
    assert.ok(pdfPages(pdf) >= 5, `${pdfPages(pdf)} pages`);
    const text = pdfText(pdf);
    for (const n of [1, 20, 40]) assert.match(text, new RegExp(`Sezione ${n}\\b`));
  });

  test('the button is reached with Tab after "Esporta .html", named "Stampa…", and prints with Enter', async () => {
    await setOutput(app, '# Da tastiera');
    const printed = app.nativeLog().filter((c) => c.service === 'print.page').length;
    await app.type('#exportHtml', TAB);
    assert.deepEqual(await app.run(() => [document.activeElement.id, document.activeElement.textContent]),
      ['printOutput', 'Stampa…']);
    await app.press(KEY.enter);
    await until(() => app.nativeLog().filter((c) => c.service === 'print.page').length > printed, { what: 'the print' });
    await until(() => /Da tastiera/.test(pdfTextOrEmpty(pdf)), { timeout: 30000, what: 'the printed heading' });
  });
});

describe('a print that fails', () => {
  let app;

  before(async () => {
    app = await startApp({ env: { NORVEX_TEST_PRINT_PATH: '/nonexistent-norvex-folder/documento.pdf' } });
  });

  after(async () => {
    if (app) await quitFully(app);
  });

  test('says so, and the page is as it was', async () => {
    await setOutput(app, REPLY);
    await click(app, '#printOutput');
    await until(async () => (await toastText(app)).startsWith('Stampa non riuscita: '), { timeout: 30000, what: 'the failure' });
    assert.equal(await app.run(() => document.getElementById('toast').classList.contains('err')), true);
    assert.equal(await app.run(() => document.getElementById('printCopy').childNodes.length), 0);
    // The next print is not refused as one already running.
    await click(app, '#printOutput');
    await until(() => app.nativeLog().filter((c) => c.service === 'print.page').length === 2, { what: 'the second try' });
    await until(async () => (await toastText(app)).startsWith('Stampa non riuscita: '), { timeout: 30000, what: 'the second failure' });
    assert.doesNotMatch(await toastText(app), /già in corso/);
  });
});
