// A reasoning model's leading <think>…</think> block in the real window, played by the scripted
// service: while it streams only the quiet "Ragionamento…" line shows, and nothing of it reaches
// the box, the preview, the history or a copy; the tag later in a document is the document's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  KEY, click, pressKeys, quitFully, startApp, startProviderServer, status, type, until, useScriptedProvider, value,
} from './page-support.mjs';

function readHistory(app) {
  const file = join(app.dataDir, 'history.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : [];
}

const NOTE = 'Ragionamento…';
const EMPTY_REPLY = 'Personalizzato (OpenAI-compatibile) ha restituito una risposta vuota.';

// id, fragments as the service streams them, the word that marks the reasoning (never to be seen)
// or null, the box at the end, the status at the end, whether the line showed, the history entry.
const CASES = [
  ['split', ['  <th', 'ink>PENSIERO: meglio ', 'un elenco… ', '</th', 'ink>\n\n# Piano\n\n', '- uno\n'], 'PENSIERO',
    '# Piano\n\n- uno\n', /^Completato in \d+s con Personalizzato · salvato nello storico\.$/, true, '# Piano\n\n- uno'],
  ['unclosed', ['<think>', 'PENSIERO senza ', 'fine'], 'PENSIERO',
    '', /^Errore: Personalizzato \(OpenAI-compatibile\) ha restituito una risposta vuota\.$/, true, null],
  ['none', ['# Piano\n', '\n- uno\n'], null,
    '# Piano\n\n- uno\n', /^Completato/, false, '# Piano\n\n- uno'],
  ['mention', ['# Tag\n\nIl modello scrive ', '<think>', 'qui', '</think> prima.\n'], null,
    '# Tag\n\nIl modello scrive <think>qui</think> prima.\n', /^Completato/, false, '# Tag\n\nIl modello scrive <think>qui</think> prima.'],
];

// Records, from now on, each text the line takes with what the streaming box showed at that
// moment, and whether the marker word ever appeared in the box or the preview.
function watchResultPane(app, marker) {
  return app.run((word) => {
    const note = document.getElementById('reasoningNote');
    const stream = document.getElementById('outputStream');
    const preview = document.getElementById('previewPane');
    const seen = { notes: [], leaked: false };
    window.__reasoningSeen = seen;
    new MutationObserver(() => {
      if (seen.notes.at(-1)?.[0] !== note.textContent) seen.notes.push([note.textContent, stream.textContent]);
    }).observe(note, { childList: true, characterData: true, subtree: true });
    new MutationObserver(() => {
      if (word && (stream.textContent.includes(word) || preview.textContent.includes(word))) seen.leaked = true;
    }).observe(document.querySelector('.output-area'), { childList: true, characterData: true, subtree: true });
  }, marker);
}

describe('a leading reasoning block', () => {
  let app;
  let server;

  before(async () => {
    server = await startProviderServer();
    for (const [id, fragments] of CASES) server.add({ id, play: 'openai', fragments, pieceDelayMs: 250 });
    app = await startApp();
  });

  after(async () => {
    if (app) await quitFully(app);
    await server?.close();
  });

  for (const [id, , marker, box, end, noteShown, saved] of CASES) {
    test(id, async () => {
      await useScriptedProvider(app, server, id);
      const entries = readHistory(app).length;
      // One case streams with the preview shown, where a render could also show the block.
      if (id === 'split') await click(app, '.result-pane .tab[data-view="preview"]');
      await watchResultPane(app, marker);
      await type(app, '#inputText', `appunti ${id}`);
      await pressKeys(app, KEY.control + KEY.enter);
      const s = await until(async () => {
        const now = await status(app);
        return now.className === 'status busy' ? null : now;
      }, { what: 'the end of the run' });
      assert.match(s.text, end);

      const seen = await app.run(() => window.__reasoningSeen);
      assert.deepEqual(seen.notes.map(([note]) => note), noteShown ? [NOTE, ''] : [],
        'the line shows while the block streams, and goes');
      if (noteShown) assert.equal(seen.notes[0][1], '', 'the box is empty meanwhile');
      assert.equal(seen.leaked, false, 'nothing of the block in the box or the preview');
      assert.equal(await value(app, 'outputText'), box);
      assert.equal(await app.run(() => document.getElementById('reasoningNote').textContent), '');

      const history = readHistory(app);
      if (saved === null) {
        assert.equal(history.length, entries, 'nothing saved');
        assert.deepEqual(app.nativeLog().filter((c) => c.service === 'dialog.message').map((c) => c.text), [EMPTY_REPLY]);
      } else {
        assert.equal(history.length, entries + 1);
        assert.equal(history.at(-1).output_markdown, saved);
      }
    });
  }

  test('a copy of the result holds the document alone', async () => {
    await useScriptedProvider(app, server, 'split');
    await type(app, '#inputText', 'appunti da copiare');
    await pressKeys(app, KEY.control + KEY.enter);
    await until(async () => (await status(app)).text.startsWith('Completato'), { what: 'the end of the run' });
    await click(app, '#copyOutput');
    await until(() => app.run(() => document.getElementById('toast').textContent === 'Markdown copiato negli appunti.'),
      { what: 'the copy toast' });
    assert.equal(await app.runAsync(() => window.norvex.clipboard.readText()), '# Piano\n\n- uno');
  });
});
