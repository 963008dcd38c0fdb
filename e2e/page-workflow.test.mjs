// The main workflow in the real window: streaming runs, their three endings, the run guards,
// Escape's order, and rendered Markdown that never runs script.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  KEY, click, findAll, isHidden, pressKeys, quitFully, renderLeftAtFirstPart, setOutput, type, startApp, startProviderServer,
  status, until, useScriptedProvider, value,
} from './page-support.mjs';

// A document of `sections` sections under a heading, with what the page's own rendering options
// change: task list items, a table, a fenced block.
const longMarkdown = (heading, sections) => [`# ${heading}\n\n`, ...Array.from({ length: sections }, (_, i) =>
  `## Sezione ${i}\n\n- [x] fatto ${i}\n- [ ] da fare\n\n| a | b |\n|---|---|\n| ${i} | *due* |\n\n\`\`\`\nriga ${i}\n\`\`\`\n\n`)];
const streamText = (app) => app.run(() => document.getElementById('outputStream').textContent);
const readHistory = (app) => JSON.parse(readFileSync(join(app.dataDir, 'history.json'), 'utf8'));

describe('a formatting run', () => {
  let app;
  let server;

  before(async () => {
    server = await startProviderServer();
    server.add({
      id: 'reply',
      play: 'openai',
      fragments: ['Ecco il documento:\n\n```markdown\n', '# Piano\n\n', '- uno\n', '- due\n', '```\n'],
      pieceDelayMs: 150,
    });
    server.add({ id: 'stall', play: 'openai', fragments: ['Parziale uno ', 'parziale due'], silenceAfter: 3 });
    // Blocks that arrive one delivery at a time, a fenced block with a blank line inside among them.
    server.add({
      id: 'blocks',
      play: 'openai',
      fragments: ['# Uno\n\nPrimo paragrafo.\n\n', '```\ncodice\n\naltro\n```\n\n', '## Due\n\n', 'Fine.\n'],
      pieceDelayMs: 400,
    });
    // A reply long enough to be shown through the read-only view after the run.
    server.add({ id: 'long', play: 'openai', fragments: Array.from({ length: 3000 }, (_, i) => `Riga ${i} `.padEnd(59, '.') + '\n') });
    // A CR LF pair cut between two deliveries is still one line break.
    server.add({
      id: 'crlf', play: 'openai', fragments: ['riga uno\r', '\nriga due\r', '\nriga tre'], pieceDelayMs: 150, silenceAfter: 4,
    });
    server.add({
      id: 'denied',
      status: 401,
      body: { error: { message: 'Incorrect API key provided', type: 'invalid_request_error' } },
    });
    app = await startApp();
  });

  after(async () => {
    if (app) await quitFully(app);
    await server?.close();
  });

  test('streams into the box, ends cleaned and is saved in the history; a second click does nothing', async () => {
    await useScriptedProvider(app, server, 'reply');
    assert.equal(await app.run(() => document.getElementById('formatLabel').textContent), 'Formatta con Personalizzato');
    await type(app, '#inputText', 'appunti grezzi');
    // What the status line says at the moment the first text shows.
    await app.run(() => {
      const shown = document.getElementById('outputStream');
      new MutationObserver((_, observer) => {
        if (!shown.textContent) return;
        window.statusAtFirstText = document.getElementById('statusLine').textContent;
        observer.disconnect();
      }).observe(shown, { childList: true, subtree: true, characterData: true });
    });
    await click(app, '#formatBtn');
    await app.run(() => document.getElementById('formatBtn').click());

    const midway = await until(async () => {
      const text = await streamText(app);
      return text.includes('# Piano') && !text.includes('- due') ? { text, status: await status(app) } : null;
    }, { what: 'part of the reply on screen' });
    assert.equal(midway.status.className, 'status busy');
    assert.match(midway.status.text, /^Personalizzato sta scrivendo… \d+ caratteri · \d+s$/);
    assert.match(await app.run(() => window.statusAtFirstText), /^Personalizzato sta scrivendo… /);
    assert.equal(await isHidden(app, 'cancelBtn'), false);
    assert.equal(await app.run(() => document.getElementById('provider').disabled), true);

    const done = await until(async () => {
      const s = await status(app);
      return s.text.startsWith('Completato') ? s : null;
    }, { what: 'the end of the run' });
    assert.match(done.text, /^Completato in \d+s con Personalizzato · salvato nello storico\.$/);
    assert.equal(done.className, 'status');
    assert.equal(await value(app, 'outputText'), '# Piano\n\n- uno\n- due\n');
    assert.equal(await app.run(() => document.getElementById('outputCount').textContent), '21 caratteri');
    assert.equal(await isHidden(app, 'cancelBtn'), true);
    assert.equal(await app.run(() => document.getElementById('outputText').readOnly), false);

    assert.equal(server.requests('reply').length, 1, 'the click during the run started nothing');
    const sent = JSON.parse(server.requests('reply')[0].body);
    const system = sent.messages.find((m) => m.role === 'system').content;
    assert.ok(system.endsWith('- Mantieni la lingua del testo originale e non omettere informazioni.'));
    assert.equal(sent.messages.find((m) => m.role === 'user').content, 'appunti grezzi');

    const history = readHistory(app);
    assert.equal(history.length, 1);
    assert.deepEqual(
      { provider: history[0].provider, model: history[0].model, input: history[0].input_text, sent: history[0].sent_text,
        output: history[0].output_markdown, title: history[0].title, category: history[0].category },
      { provider: 'custom', model: 'scripted-model', input: 'appunti grezzi', sent: 'appunti grezzi',
        output: '# Piano\n\n- uno\n- due', title: 'appunti grezzi', category: 'Documentazione tecnica' });
    assert.equal(await app.run(() => document.querySelectorAll('#historyList .history-item').length), 1);
  });

  test('cancel keeps the partial text and warns; the next run asks before overwriting it', async () => {
    await useScriptedProvider(app, server, 'stall');
    await type(app, '#inputText', 'un testo');
    await click(app, '#formatBtn');
    await until(async () => (await streamText(app)) === 'Parziale uno parziale due', { what: 'the partial text' });
    await click(app, '#cancelBtn');
    const s = await until(async () => {
      const now = await status(app);
      return now.className === 'status warn' ? now : null;
    }, { what: 'the cancelled status' });
    assert.equal(s.text, 'Richiesta interrotta. Il testo parziale non è stato salvato.');
    assert.equal(await value(app, 'outputText'), 'Parziale uno parziale due');
    assert.equal(readHistory(app).length, 1, 'nothing saved');

    // Escape closes the dialog on top first, and only then cancels the run.
    await click(app, '#formatBtn');
    await until(async () => (await streamText(app)) === 'Parziale uno parziale due', { what: 'the second run' });
    const asked = app.nativeLog().filter((c) => c.service === 'dialog.ask').map((c) => c.text);
    assert.deepEqual(asked, ['Il testo nel riquadro Markdown non è stato salvato nello storico. Sovrascriverlo?']);
    await click(app, '#previewSend');
    assert.equal(await isHidden(app, 'sendPreviewOverlay'), false);
    await pressKeys(app, KEY.escape, '#sendPreviewOverlay .modal-foot button');
    assert.equal(await isHidden(app, 'sendPreviewOverlay'), true);
    assert.equal((await status(app)).className, 'status busy', 'the run goes on');
    await pressKeys(app, KEY.escape);
    const cancelled = await until(async () => {
      const now = await status(app);
      return now.className === 'status warn' ? now : null;
    }, { what: 'the run cancelled by Escape' });
    assert.equal(cancelled.text, 'Richiesta interrotta. Il testo parziale non è stato salvato.');
  });

  test('a line break split between deliveries is shown and kept once', async () => {
    await useScriptedProvider(app, server, 'crlf');
    await type(app, '#inputText', 'un testo');
    await pressKeys(app, KEY.control + KEY.enter);
    await until(async () => (await streamText(app)).endsWith('riga tre'), { what: 'the third line' });
    assert.equal(await streamText(app), 'riga uno\nriga due\nriga tre');
    await click(app, '#cancelBtn');
    await until(async () => (await status(app)).className === 'status warn', { what: 'the cancelled status' });
    assert.equal(await value(app, 'outputText'), 'riga uno\nriga due\nriga tre');
  });

  test('a long reply stays in the light view until a click puts the caret in the text box', async () => {
    await useScriptedProvider(app, server, 'long');
    await type(app, '#inputText', 'un testo lungo');
    await pressKeys(app, KEY.control + KEY.enter);
    await until(async () => (await status(app)).text.startsWith('Completato'), { what: 'the end of the long run' });
    const expected = Array.from({ length: 3000 }, (_, i) => `Riga ${i} `.padEnd(59, '.') + '\n').join('');
    const shown = await app.run(() => {
      const view = document.getElementById('outputStream');
      return { text: view.textContent, boxHidden: document.getElementById('outputText').classList.contains('hidden'),
        atEnd: view.scrollHeight - view.scrollTop - view.clientHeight < 60, value: document.getElementById('outputText').value };
    });
    assert.equal(shown.value, expected);
    assert.equal(shown.text, expected, 'the view shows the final text');
    assert.equal(shown.boxHidden, true);
    assert.equal(shown.atEnd, true, 'the view followed the end of the reply');

    await click(app, '#outputStream');
    const editing = await until(() => app.run(() => {
      const box = document.getElementById('outputText');
      return box.classList.contains('hidden') ? null : {
        focused: document.activeElement === box, viewHidden: document.getElementById('outputStream').classList.contains('hidden'),
        caret: box.selectionStart, length: box.value.length, scrolled: box.scrollTop > 0,
      };
    }), { what: 'the text box' });
    assert.equal(editing.focused, true);
    assert.equal(editing.viewHidden, true);
    assert.equal(editing.length, expected.length);
    assert.ok(editing.scrolled, 'the text box keeps the scroll position of the view');
    assert.ok(editing.caret > 0 && editing.caret < expected.length, `caret at ${editing.caret}, where the click landed`);

    // Back from the preview, the text being edited is shown through the view again, where the box
    // was scrolled: the box shown again would first lay out its whole value.
    const boxTop = await app.run(() => document.getElementById('outputText').scrollTop);
    await click(app, '.result-pane .tab[data-view="preview"]');
    await click(app, '.result-pane .tab[data-view="raw"]');
    const back = await app.run(() => {
      const view = document.getElementById('outputStream');
      return { boxHidden: document.getElementById('outputText').classList.contains('hidden'),
        viewHidden: view.classList.contains('hidden'), text: view.textContent, top: view.scrollTop };
    });
    assert.deepEqual({ ...back, top: undefined }, { boxHidden: true, viewHidden: false, text: expected, top: undefined });
    assert.ok(Math.abs(back.top - boxTop) < 60, `the view at ${back.top}, the box was at ${boxTop}`);
    await click(app, '#outputStream');
    await until(() => app.run(() => !document.getElementById('outputText').classList.contains('hidden')), { what: 'the text box again' });
    await app.run(() => { document.getElementById('outputText').value = ''; });
  });

  test('a provider error shows the error status and the error box', async () => {
    await useScriptedProvider(app, server, 'denied');
    await type(app, '#inputText', 'un testo');
    await pressKeys(app, KEY.control + KEY.enter);
    const s = await until(async () => {
      const now = await status(app);
      return now.className === 'status err' ? now : null;
    }, { what: 'the error status' });
    assert.match(s.text, /^Errore: .*Personalizzato/);
    const boxes = app.nativeLog().filter((c) => c.service === 'dialog.message');
    assert.equal(boxes.length, 1);
    assert.equal(boxes[0].text, s.text.slice('Errore: '.length));
    assert.equal(boxes[0].kind, 'error');
    assert.equal(boxes[0].title, 'Norvex');
  });

  test('the preview follows a streaming reply by its finished blocks and ends as the whole text rendered', async () => {
    await useScriptedProvider(app, server, 'blocks');
    await type(app, '#inputText', 'appunti a blocchi');
    await click(app, '.result-pane .tab[data-view="preview"]');
    await app.run(() => {
      const pane = document.getElementById('previewPane');
      const running = () => !document.getElementById('cancelBtn').classList.contains('hidden');
      window.previewWhileStreaming = [];
      new MutationObserver(() => {
        if (!running()) return;
        window.previewWhileStreaming.push({
          headings: [...pane.querySelectorAll('h1, h2')].map((h) => h.textContent),
          code: [...pane.querySelectorAll('pre')].map((pre) => pre.textContent),
        });
      }).observe(pane, { childList: true, subtree: true, characterData: true });
    });
    await click(app, '#formatBtn');
    await until(async () => /^Completato/.test((await status(app)).text), { timeout: 15000, what: 'the end of the run' });
    const seen = await app.run(() => window.previewWhileStreaming);
    // The first block showed before the reply ended, and the fenced block was never cut in two.
    assert.ok(seen.some((s) => s.headings.includes('Uno') && !s.headings.includes('Due')), JSON.stringify(seen));
    for (const s of seen) assert.ok(s.code.every((code) => code === 'codice\n\naltro\n'), JSON.stringify(s));
    // The finished text is rendered whole: what showing the tab again draws from the box's text.
    const finished = await app.run(() => document.getElementById('previewPane').innerHTML);
    assert.equal(await app.run(() => document.querySelectorAll('#previewPane .md-part').length), 0);
    await click(app, '.result-pane .tab[data-view="raw"]');
    await click(app, '.result-pane .tab[data-view="preview"]');
    assert.equal(await app.run(() => document.getElementById('previewPane').innerHTML), finished);
    assert.match(finished, /<h1>Uno<\/h1>[\s\S]*<h2>Due<\/h2>/);
    await click(app, '.result-pane .tab[data-view="raw"]');
  });
});

describe('the preview of a long text', () => {
  let app;
  let server;

  before(async () => {
    server = await startProviderServer();
    server.add({ id: 'longMarkdown', play: 'openai', fragments: longMarkdown('Risposta lunga', 1500), coalesce: 16384 });
    app = await startApp();
  });

  after(async () => {
    if (app) await quitFully(app);
    await server?.close();
  });

  // The page's own rendering of a text, as the preview's markup.
  const pageRendering = (text) => app.run(async (source) => {
    const { loadMarkdown, renderMarkdown } = window.__norvexPage;
    await loadMarkdown();
    const box = document.createElement('div');
    box.innerHTML = renderMarkdown(source);
    return box.innerHTML;
  }, text);
  // The preview's markup, a long text's parts (boxes laid out only when in sight) joined.
  const previewHtml = () => app.run(() => [...document.getElementById('previewPane').childNodes]
    .map((node) => (node.classList?.contains('md-part') ? node.innerHTML : node.outerHTML ?? node.textContent)).join(''));
  const previewParts = () => app.run(() => document.querySelectorAll('#previewPane > .md-part').length);

  test('is rendered as the page renders it, and a render that comes late never replaces a newer one', async () => {
    await useScriptedProvider(app, server, 'longMarkdown');
    await type(app, '#inputText', 'appunti lunghi');
    await click(app, '.result-pane .tab[data-view="preview"]');
    await click(app, '#formatBtn');
    await until(async () => /^Completato/.test((await status(app)).text), { timeout: 30000, what: 'the end of the long run' });
    // The long reply's whole preview may still be rendering while the user puts a short text of
    // their own in the box and looks at its preview: from then on the reply must never show again.
    await click(app, '.result-pane .tab[data-view="raw"]');
    await setOutput(app, '# Breve\n\nFine.\n');
    await app.run(() => {
      const pane = document.getElementById('previewPane');
      window.staleShown = false;
      new MutationObserver(() => {
        if (pane.querySelector('h1')?.textContent === 'Risposta lunga') window.staleShown = true;
      }).observe(pane, { childList: true, subtree: true });
    });
    await click(app, '.result-pane .tab[data-view="preview"]');
    assert.equal(await previewHtml(), '<h1>Breve</h1>\n<p>Fine.</p>\n');
    // A long text of their own, rendered by the same worker after the reply: once it shows, the
    // reply's render is surely over.
    // It comes in parts, laid out only when in sight, and the pane is busy until it is whole.
    const own = longMarkdown('Testo proprio', 600).join('');
    await click(app, '.result-pane .tab[data-view="raw"]');
    await setOutput(app, own);
    await click(app, '.result-pane .tab[data-view="preview"]');
    await until(async () => (await previewHtml()).includes('<h1>Testo proprio</h1>')
      && await app.run(() => !document.getElementById('previewPane').hasAttribute('aria-busy')),
    { timeout: 60000, what: 'the preview of the long text' });
    assert.equal(await app.run(() => window.staleShown), false);
    assert.ok(await previewParts() > 1, 'the whole preview is one block');
    const shown = await previewHtml();
    assert.equal(shown, await pageRendering(own));
    assert.match(shown, /<li>☑ fatto 0<\/li>[\s\S]*<table>/);
    await click(app, '.result-pane .tab[data-view="raw"]');
  });

  test('a whole render under way stops when the preview is left', async () => {
    await setOutput(app, longMarkdown('Lasciata', 1500).join(''));
    // At the first part of the render, the user goes back to the text.
    const afterLeaving = await renderLeftAtFirstPart(app,
      { paneId: 'previewPane', start: '#outputTabPreview', stop: '#outputTabRaw' });
    assert.deepEqual(afterLeaving, { added: 0, busy: 'true' });

    await click(app, '.result-pane .tab[data-view="preview"]');
    await until(() => app.run(() => !document.getElementById('previewPane').hasAttribute('aria-busy')),
      { timeout: 60000, what: 'the preview shown again' });
    assert.equal(await app.run(() => document.querySelectorAll('#previewPane h2').length), 1500);
    await click(app, '.result-pane .tab[data-view="raw"]');
  });
});

describe('a window without a configured service', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { if (app) await quitFully(app); });

  test('the run guards: empty text, then no service opens the settings', async () => {
    assert.equal(await isHidden(app, 'noProviderHint'), false);
    assert.equal((await status(app)).text, "Configura almeno un'AI per iniziare (Impostazioni → AI e chiavi API).");
    await click(app, '#formatBtn');
    assert.equal(await app.run(() => document.getElementById('toast').textContent),
      'Scrivi o incolla prima il testo da riorganizzare.');
    assert.equal(await app.run(() => document.activeElement.id), 'inputText');
    await type(app, '#inputText', 'qualcosa');
    await click(app, '#formatBtn');
    assert.equal(await isHidden(app, 'settingsOverlay'), false);
    assert.equal(await app.run(() => document.querySelector('#settingsOverlay .stab.on').dataset.tab), 'tabProviders');
    await pressKeys(app, KEY.escape, '#saveSettings');
    assert.equal(await isHidden(app, 'settingsOverlay'), true);
  });

  test('rendered Markdown never runs script, and its links follow the opener rule', async () => {
    const payloads = [
      '# Titolo',
      '<script>window.__xss = "script"</script>',
      '<img src="x" onerror="window.__xss = \'img\'">',
      '<svg onload="window.__xss = \'svg\'"><script>window.__xss = "svg-script"</script></svg>',
      '<iframe srcdoc="<script>parent.__xss = 1</script>"></iframe>',
      '<a href="javascript:window.__xss=\'href\'" id="jsLink">js</a>',
      '[md-js](javascript:window.__xss=\'md\')',
      '<details open ontoggle="window.__xss=\'toggle\'"><summary>x</summary></details>',
      '<form action="javascript:window.__xss=1"><button id="formBtn">go</button></form>',
      '[posta](mailto:a@example.org) [sito](https://example.org/pagina) [locale](http://127.0.0.1:9/x) [remoto](http://example.org/)',
    ].join('\n\n');
    await app.run((text) => {
      const box = document.getElementById('outputText');
      box.value = text;
      box.dispatchEvent(new Event('input'));
    }, payloads);
    await click(app, '.result-pane .tab[data-view="preview"]');
    await new Promise((r) => setTimeout(r, 500));
    const dom = await app.run(() => {
      const pane = document.getElementById('previewPane');
      const attrs = [...pane.querySelectorAll('*')].flatMap((n) => [...n.attributes].map((a) => a.name));
      return {
        visible: !pane.classList.contains('hidden'),
        heading: pane.querySelector('h1')?.textContent,
        dangerous: pane.querySelectorAll('script, iframe, object, embed, form, button').length,
        handlers: attrs.filter((a) => a.startsWith('on')),
        jsLinks: [...pane.querySelectorAll('a')].filter((a) => /^\s*javascript:/i.test(a.getAttribute('href') || '')).length,
      };
    });
    assert.deepEqual(dom, { visible: true, heading: 'Titolo', dangerous: 0, handlers: [], jsLinks: 0 });
    for (const link of await findAll(app, '#previewPane a')) await click(app, link);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.run(() => window.__xss ?? null), null);
    assert.equal(await app.run(() => location.href), 'norvex://app/index.html');
    assert.equal(await value(app, 'outputText'), payloads, 'the page was not reloaded');
    const opened = app.nativeLog().filter((c) => c.service === 'opener.openUrl').map((c) => c.url);
    assert.deepEqual(opened, ['https://example.org/pagina', 'http://127.0.0.1:9/x']);
  });
});
