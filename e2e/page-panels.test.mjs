// Result actions, the standard phrases panel and the history panel in the real window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  KEY, click, findAll, isHidden, pressKeys, quitFully, setOutput, startApp, type, until, value,
} from './page-support.mjs';

const readData = (app, file) => JSON.parse(readFileSync(join(app.dataDir, file), 'utf8'));
const toastText = (app) => app.run(() => document.getElementById('toast').textContent);
const clipboard = (app) => app.runAsync(() => window.norvex.clipboard.readText());
// The list the page's store holds, rebuilt from the changes the core answered.
const heldHistory = (app) => app.run(() => window.__norvexPage.store.history);

describe('result actions and the history panel', () => {
  let app;
  let out;

  before(async () => {
    out = mkdtempSync(join(tmpdir(), 'norvex-export-'));
    app = await startApp({ env: { NORVEX_TEST_SAVE_PATH: join(out, 'scelto.md') } });
  });

  after(async () => {
    if (app) await quitFully(app);
    rmSync(out, { recursive: true, force: true });
  });

  test('copy, copy for another AI and export of the result', async () => {
    await click(app, '#copyOutput');
    assert.equal(await toastText(app), "Non c'è ancora nessun Markdown da copiare.");

    await setOutput(app, '  intro\n# Relazione Q3 — Vendite\n\ntesto  \n');
    await click(app, '#copyOutput');
    await until(async () => (await toastText(app)) === 'Markdown copiato negli appunti.', { what: 'the copy toast' });
    assert.equal(await clipboard(app), 'intro\n# Relazione Q3 — Vendite\n\ntesto');

    await click(app, '#copyForAi');
    await until(async () => (await toastText(app)).startsWith('Markdown copiato con'), { what: 'the copy toast' });
    const settings = await app.invoke('load_settings');
    assert.equal(await clipboard(app), `${settings.copy_context_text}\n\nintro\n# Relazione Q3 — Vendite\n\ntesto`);

    await click(app, '#exportOutput');
    await until(async () => (await toastText(app)) === 'Esportazione completata.', { what: 'the export toast' });
    const save = app.nativeLog().filter((c) => c.service === 'dialog.save');
    assert.equal(save.length, 1);
    assert.equal(save[0].defaultPath, 'relazione-q3-vendite.md');
    assert.deepEqual(save[0].filters, [
      { name: 'Markdown', extensions: ['md'] }, { name: 'Testo semplice', extensions: ['txt'] }]);
    assert.equal(readFileSync(join(out, 'scelto.md'), 'utf8'), 'intro\n# Relazione Q3 — Vendite\n\ntesto\n');
  });

  test('a paste is cleaned and saved; a manual save records "manuale"; search, delete and clear', async () => {
    // A paste with the keyboard: the text lands, then the box is cleaned and saved silently.
    await setOutput(app, '');
    await app.runAsync((t) => window.norvex.clipboard.writeText(t),
      'Ecco a te:\n```markdown\n# Incollato\n\nparola-incollata\n```');
    await pressKeys(app, KEY.control + 'v', '#outputText');
    await until(async () => (await toastText(app)) === 'Testo incollato e salvato nello storico.', { what: 'the paste toast' });
    assert.equal(await value(app, 'outputText'), '# Incollato\n\nparola-incollata\n');
    let history = readData(app, 'history.json');
    assert.equal(history.length, 1);
    assert.equal(history[0].provider, 'manuale');
    assert.equal(history[0].output_markdown, '# Incollato\n\nparola-incollata');

    // A manual save with a text of its own; its sent text holds a word searched for below.
    await type(app, '#inputText', 'appunti manuali con parola-solo-inviata');
    await click(app, '#newPhrasePos [data-position="head"]');
    await type(app, '#newPhraseText', 'frase-di-testa' + KEY.enter);
    await setOutput(app, '# Seconda');
    await click(app, '#saveHistory');
    await until(async () => (await toastText(app)) === 'Salvato nello storico.', { what: 'the save toast' });
    history = readData(app, 'history.json');
    assert.equal(history.length, 2);
    assert.equal(history[1].sent_text, 'frase-di-testa\n\nappunti manuali con parola-solo-inviata');
    assert.deepEqual(await heldHistory(app), history, 'the page holds the stored list after two saves');

    await click(app, '#toggleHistory');
    assert.equal(await isHidden(app, 'historyPanel'), false);
    assert.equal(await app.run(() => document.activeElement.id), 'historySearch');
    const titles = () => app.run(() => [...document.querySelectorAll('#historyList .h-title')].map((n) => n.textContent));
    assert.deepEqual(await titles(), ['appunti manuali con parola-solo-inviata', '# Incollato parola-incollata']);

    const search = async (q) => {
      await app.run((text) => {
        const box = document.getElementById('historySearch');
        box.value = text;
        box.dispatchEvent(new Event('input'));
      }, q);
      return titles();
    };
    assert.deepEqual(await search('MANUALE'), await search(''), 'both were saved without a run');
    assert.deepEqual(await search('frase-di-testa'), [], 'the sent text is not searched');
    assert.deepEqual(await search('incollata'), ['# Incollato parola-incollata']);
    await search('nessuna-voce');
    assert.equal(await app.run(() => document.querySelector('#historyList .empty').textContent), 'Nessun risultato.');

    // Entry dialog: load into the editor.
    await search('incollata');
    await click(app, '#historyList .h-title');
    // The first entry opened waits for the Markdown renderer to load.
    await until(async () => !(await isHidden(app, 'historyDetailOverlay')), { what: 'the entry dialog' });
    assert.equal(await app.run(() => document.getElementById('detailTitle').textContent), '# Incollato parola-incollata');
    assert.equal(await app.run(() => document.querySelector('#detailOutput h1').textContent), 'Incollato');
    await click(app, '#copyDetailOutput');
    await until(async () => (await toastText(app)) === 'Risposta copiata negli appunti.', { what: 'the copy toast' });
    assert.equal(await clipboard(app), '# Incollato\n\nparola-incollata');
    await click(app, '#loadDetailIntoEditor');
    assert.equal(await isHidden(app, 'historyDetailOverlay'), true);
    assert.equal(await isHidden(app, 'historyPanel'), true);
    assert.equal(await value(app, 'outputText'), '# Incollato\n\nparola-incollata');

    // Delete one entry, then clear.
    await click(app, '#toggleHistory');
    await search('');
    await click(app, '#historyList .history-item:first-child .h-delete');
    await until(async () => readData(app, 'history.json').length === 1, { what: 'the deletion' });
    assert.deepEqual(readData(app, 'history.json').map((e) => e.provider), ['manuale']);
    assert.equal(await isHidden(app, 'historyDetailOverlay'), true, 'the delete button does not open the entry');
    // The file is written before the reply reaches the page: wait for the page's redraw.
    await until(async () => (await titles()).length === 1, { what: 'the list after the deletion' });
    assert.deepEqual(await titles(), ['# Incollato parola-incollata']);
    assert.deepEqual(await heldHistory(app), readData(app, 'history.json'), 'and after a delete');
    await click(app, '#clearHistory');
    await until(async () => readData(app, 'history.json').length === 0, { what: 'the clear' });
    assert.equal(readFileSync(join(app.dataDir, 'history.json'), 'utf8').trim(), '[]');
    const emptyText = () => app.run(() => document.querySelector('#historyList .empty')?.textContent ?? null);
    await until(async () => (await emptyText()) !== null, { what: 'the list after the clear' });
    assert.equal(await emptyText(), 'Lo storico è vuoto.');
    const questions = app.nativeLog().filter((c) => c.service === 'dialog.ask').map((c) => c.text);
    assert.deepEqual(questions, [
      'Eliminare questa voce dallo storico?', "Cancellare tutto lo storico? L'operazione non è reversibile."]);
    await pressKeys(app, KEY.escape, '#historySearch');
    assert.equal(await isHidden(app, 'historyPanel'), true);
  });
});

describe('standard phrases', () => {
  test('edits are saved shortly after and survive a restart', async () => {
    const home = mkdtempSync(join(tmpdir(), 'norvex-phrases-'));
    try {
      let app = await startApp({ home });
      try {
        assert.equal(await app.run(() => document.getElementById('phrasesSummary').textContent), 'nessuna attiva');
        await click(app, '#newPhrasePos [data-position="head"]');
        await type(app, '#newPhraseText', '  Frase nuova in testa  ' + KEY.enter);
        await click(app, '#phrasesList .phrase-item:nth-child(1) input[type="checkbox"]');
        await click(app, '#phrasesList .phrase-item:nth-child(2) input[type="checkbox"]');
        const rows = await findAll(app, '#phrasesList .phrase-text');
        await type(app, rows[1], ' modificata');
        await click(app, '#phrasesList .phrase-item:nth-child(2) .seg button:last-child');
        assert.equal(await app.run(() => document.getElementById('phrasesSummary').textContent),
          '3 attive · 1 in testa · 2 in coda');
        await until(() => {
          const stored = readData(app, 'phrases.json');
          return stored.length === 3 && stored[1].text.endsWith(' modificata') && stored[1].position === 'tail';
        }, { what: 'the phrases saved' });
      } finally {
        await quitFully(app);
      }
      app = await startApp({ home });
      try {
        const stored = await app.invoke('load_phrases');
        assert.deepEqual(stored.map((p) => [p.text, p.enabled, p.position]), [
          ['Mantieni la lingua italiana in tutto il documento.', true, 'tail'],
          ['Contesto: il documento verrà usato come input per un agente AI di sviluppo software. modificata', true, 'tail'],
          ['Frase nuova in testa', true, 'head'],
        ]);
        assert.equal(await app.run(() => document.getElementById('phrasesSummary').textContent),
          '3 attive · 1 in testa · 2 in coda');
        await click(app, '#phrasesList .phrase-item:nth-child(3) .phrase-del');
        await sleep(600);
        assert.equal(readData(app, 'phrases.json').length, 2);
        assert.deepEqual(app.nativeLog().filter((c) => c.service === 'dialog.ask').map((c) => c.text),
          ['Eliminare la frase "Frase nuova in testa"?']);
      } finally {
        await app.quit();
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
