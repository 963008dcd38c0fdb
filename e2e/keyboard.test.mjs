// The page with the keyboard alone, through WebDriver's key input and no pointer at all: Tab
// reaches every control in reading order and shows where the focus is, in both schemes; dialogs
// keep the focus inside and give it back; and a whole job (configure a service, run, copy, open
// the history, export) done with keys, the focus landing where the user expects at each step.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  KEY, isHidden, quitFully, reload, startApp, startProviderServer, status, until, value,
} from './page-support.mjs';

// What has the focus: a readable name, its place in the document, and whether a ring shows it.
function focusedElement() {
  const el = document.activeElement;
  const labelled = el.getAttribute('aria-labelledby');
  const name = (el.getAttribute('role') === 'dialog' && labelled)
    ? `dialog ${document.getElementById(labelled).textContent}`
    : el.id || el.getAttribute('aria-label') || el.textContent.trim().replace(/\s+/g, ' ');
  const style = getComputedStyle(el);
  return {
    name,
    at: [...document.querySelectorAll('*')].indexOf(el),
    ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
  };
}

// Every control a user can act on inside `scope`, in document order, as focusedElement names them:
// of a group whose items are chosen with the arrow keys (tabs, radios, a list), the chosen one.
function controlsIn(scope) {
  const all = [...document.querySelectorAll('*')];
  return [...document.querySelector(scope).querySelectorAll(
    'a[href], button, input, select, textarea, summary, [tabindex], [role="option"]')]
    .filter((el) => !el.disabled && el.getClientRects().length > 0 && !el.closest('[inert]'))
    .filter((el) => !['tab', 'radio', 'option'].includes(el.getAttribute('role'))
      || ['true'].includes(el.getAttribute('aria-selected') ?? el.getAttribute('aria-checked')))
    .filter((el) => el.tabIndex >= 0 || el.matches('[role="option"]'))
    .map((el) => ({ at: all.indexOf(el), name: el.id || el.getAttribute('aria-label') || el.textContent.trim().replace(/\s+/g, ' ') }));
}

const focused = (app) => app.run(focusedElement);

async function tabs(app, count, shift = false) {
  const stops = [];
  for (let i = 0; i < count; i++) {
    await app.press(shift ? [KEY.shift, KEY.tab] : KEY.tab);
    stops.push(await focused(app));
  }
  return stops;
}

// Presses the keys, then expects the focus on `name`, with its ring showing.
async function pressExpecting(app, name, ...keys) {
  if (keys.length) await app.press(...keys);
  const now = await until(async () => {
    const f = await focused(app);
    return f.name === name ? f : false;
  }, { timeout: 5000, what: `the focus on ${name} (after ${JSON.stringify(keys)})` }).catch(async (error) => {
    throw new Error(`${error.message}; it is on ${(await focused(app)).name}`);
  });
  assert.ok(now.ring, `${name} shows a focus ring`);
}

const toastText = (app) => app.run(() => document.getElementById('toast').textContent);

for (const scheme of ['light', 'dark']) {
  describe(`Tab through the page, ${scheme} scheme`, () => {
    let app;

    before(async () => {
      app = await startApp({ env: scheme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {} });
      await app.invoke('save_phrases', { phrases: [{ id: 'p1', text: 'Rispondi in italiano.', enabled: true, position: 'tail' }] });
    });

    after(async () => {
      if (app) await quitFully(app);
    });

    test('the main screen: every control in reading order, each with a focus ring', async () => {
      await app.run(() => location.reload());
      // The start-up ends by putting the focus in the input box, which would undo a Tab before it.
      await until(() => app.run(() => document.querySelectorAll('#phrasesList .phrase-item').length === 1
        && document.activeElement?.id === 'inputText').catch(() => false), { what: 'the reloaded page' });
      await app.run(() => document.activeElement.blur());
      const expected = await app.run(controlsIn, 'body');
      const stops = await tabs(app, expected.length);
      assert.deepEqual(stops.map(({ at, name }) => ({ at, name })), expected);
      assert.deepEqual(stops.filter((s) => !s.ring).map((s) => s.name), [], 'stops without a focus ring');
    });

    test('the settings dialog: Tab goes round its controls and never leaves it', async () => {
      const opener = (await focused(app)).name;
      await app.press([KEY.control, ',']);
      await pressExpecting(app, 'stabProviders');
      const expected = await app.run(controlsIn, '#settingsOverlay');
      const start = expected.findIndex((c) => c.name === 'stabProviders');
      const round = [...expected.slice(start + 1), ...expected.slice(0, start + 1)];
      const stops = await tabs(app, round.length);
      assert.deepEqual(stops.map(({ at, name }) => ({ at, name })), round);
      assert.deepEqual(stops.filter((s) => !s.ring).map((s) => s.name), [], 'stops without a focus ring');
      const back = await tabs(app, 2, true);
      assert.deepEqual(back.map((s) => s.name), [round.at(-2).name, round.at(-3).name]);
      await pressExpecting(app, opener, KEY.escape);
    });
  });
}

describe('a whole job with the keyboard alone', () => {
  let server;
  let app;
  let out;

  before(async () => {
    out = mkdtempSync(join(tmpdir(), 'norvex-keys-'));
    server = await startProviderServer();
    server.add({
      id: 'keys', play: 'openai', pieceDelayMs: 150,
      fragments: ['# Cantiere\n\n', '## Decisioni\n\n', '- gru montata entro venerdì\n', '- sopralluogo martedì\n'],
    });
    app = await startApp({ env: { NORVEX_TEST_SAVE_PATH: join(out, 'voce.md') } });
    await app.invoke('save_phrases', { phrases: [] });
    await reload(app);
    // Everything a pointer would send, and what the screen reader is told.
    await app.run(() => {
      window.__pointer = [];
      for (const type of ['mousedown', 'mouseup', 'pointerdown', 'pointerup', 'dblclick', 'contextmenu']) {
        document.addEventListener(type, () => window.__pointer.push(type), true);
      }
      document.addEventListener('click', (e) => { if (e.detail > 0) window.__pointer.push('click'); }, true);
      window.__spoken = [];
      for (const region of document.querySelectorAll('[role="status"], [role="alert"]')) {
        new MutationObserver(() => window.__spoken.push(`${region.id}: ${region.textContent}`))
          .observe(region, { childList: true, subtree: true, characterData: true });
      }
    });
  });

  after(async () => {
    if (app) await quitFully(app);
    if (server) await server.close();
    rmSync(out, { recursive: true, force: true });
  });

  test('configure a service, run, copy, open the history, export', async () => {
    // Start-up leaves the focus in the text box; the hint's link comes right before it.
    await pressExpecting(app, 'inputText');
    await pressExpecting(app, 'goConfigure', [KEY.shift, KEY.tab]);

    // The settings dialog opens on its first tab, with the rest of the window out of reach.
    await pressExpecting(app, 'stabProviders', KEY.enter);
    assert.equal(await app.run(() => document.querySelector('main').inert), true);
    await pressExpecting(app, 'OpenAI (ChatGPT)', KEY.tab);
    await pressExpecting(app, 'Personalizzato (OpenAI-compatibile)', KEY.end);
    assert.equal(await app.run(() => document.querySelector('#providerDetail h3').textContent), 'Personalizzato (OpenAI-compatibile)');
    await pressExpecting(app, 'pEnabled', KEY.tab);
    await app.press(KEY.space);
    assert.equal(await app.run(() => document.getElementById('pEnabled').checked), true);
    await pressExpecting(app, 'pKey', KEY.tab);
    await pressExpecting(app, 'pKeyToggle', KEY.tab);
    await pressExpecting(app, 'pModel', KEY.tab);
    await app.press(...'scripted-model');
    await pressExpecting(app, 'pLoadModels', KEY.tab);
    await pressExpecting(app, 'pBase', KEY.tab);
    await app.press(...server.base('keys'));
    await pressExpecting(app, 'pDefault', KEY.tab);
    // Made the default, the service's entry takes the focus and says so.
    await pressExpecting(app, 'Personalizzato (OpenAI-compatibile), configurata, predefinita', KEY.enter);
    // Backwards past the first control comes round to the last: "Salva".
    await pressExpecting(app, 'stabProviders', [KEY.shift, KEY.tab]);
    await pressExpecting(app, 'Chiudi', [KEY.shift, KEY.tab]);
    await pressExpecting(app, 'saveSettings', [KEY.shift, KEY.tab]);
    // Saved: the hint's link is gone, so the focus goes home to the text box.
    await app.press(KEY.enter);
    await until(() => isHidden(app, 'settingsOverlay'), { what: 'the dialog to close' });
    await pressExpecting(app, 'inputText');
    assert.equal(await app.run(() => document.querySelector('main').inert), false);
    assert.equal(await value(app, 'provider'), 'custom');

    // A run started from its button: the focus waits on "Interrompi", then comes back.
    await app.press(...'appunti del cantiere');
    for (const name of ['Frasi standard nessuna attiva', 'newPhraseText', 'In coda', 'addPhrase']) {
      await pressExpecting(app, name, KEY.tab);
    }
    await pressExpecting(app, 'formatBtn', KEY.tab);
    await pressExpecting(app, 'cancelBtn', KEY.enter);
    await until(async () => (await status(app)).text.startsWith('Completato'), { what: 'the run to end', timeout: 20000 });
    await pressExpecting(app, 'formatBtn');
    assert.equal(await value(app, 'outputText'), '# Cantiere\n\n## Decisioni\n\n- gru montata entro venerdì\n- sopralluogo martedì\n');

    // Copy.
    for (const name of ['previewSend', 'outputTabRaw', 'outputText', 'copyOutput']) await pressExpecting(app, name, KEY.tab);
    await app.press(KEY.enter);
    await until(async () => (await toastText(app)) === 'Markdown copiato negli appunti.', { what: 'the copy toast' });
    assert.equal(await app.runAsync(() => window.norvex.clipboard.readText()), (await value(app, 'outputText')).trim());

    // The history: its search box, then backwards round the panel to its one entry.
    await pressExpecting(app, 'historySearch', [KEY.control, 'h']);
    assert.equal(await app.run(() => document.getElementById('toggleHistory').getAttribute('aria-expanded')), 'true');
    await pressExpecting(app, 'closeHistory', [KEY.shift, KEY.tab]);
    await pressExpecting(app, 'Elimina', [KEY.shift, KEY.tab]);
    await pressExpecting(app, 'appunti del cantiere', [KEY.shift, KEY.tab]);

    // The entry's dialog takes the focus; its export writes the chosen file.
    await pressExpecting(app, 'dialog appunti del cantiere', KEY.enter);
    for (const name of ['Chiudi', 'detailInput', 'detailOutput', 'exportSingleEntry']) await pressExpecting(app, name, KEY.tab);
    await app.press(KEY.enter);
    await until(async () => (await toastText(app)) === 'Esportazione completata.', { what: 'the export toast' });
    assert.match(readFileSync(join(out, 'voce.md'), 'utf8'), /^# appunti del cantiere\n[\s\S]*## Risposta ricevuta\n\n# Cantiere\n/);

    // Escape closes the dialog, then the panel, each giving the focus back to what opened it.
    await pressExpecting(app, 'appunti del cantiere', KEY.escape);
    await pressExpecting(app, 'copyOutput', KEY.escape);
    assert.equal(await isHidden(app, 'historyPanel'), true);

    assert.deepEqual(await app.run(() => window.__pointer), [], 'pointer events');
    // Each state of the run was told once, not each fragment; then the copy and the export.
    const spoken = await app.run(() => window.__spoken);
    const run = spoken.filter((s) => /Personalizzato|Completato/.test(s));
    assert.equal(run.length, 3, run.join('\n'));
    assert.match(run[0], /^liveStatus: In attesa di Personalizzato \(scripted-model\)… \ds$/);
    assert.match(run[1], /^liveStatus: Personalizzato sta scrivendo… /);
    assert.match(run[2], /^liveStatus: Completato in \d+s con Personalizzato · salvato nello storico\.$/);
    assert.ok(spoken.includes('liveStatus: Markdown copiato negli appunti.'));
    assert.ok(spoken.includes('liveStatus: Esportazione completata.'));
  });
});
