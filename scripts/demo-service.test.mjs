// The demonstration's stand-in service: a Markdown document made from the sent text, streamed in
// many small fragments at a service's pace, the same for the same text, and its model list.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { marked } from 'marked';
import { demoDocument } from './demo-document.mjs';
import { startProviderServer } from './provider-server.mjs';

const NOTES = `Riunione di lunedì con il team marketing per il lancio della nuova app. Abbiamo deciso di anticipare la campagna a settembre, perché i concorrenti escono a ottobre. Giulia prepara il piano dei contenuti entro venerdì.

Budget: restano 12.000 euro, da dividere tra social e newsletter. Marco chiede un preventivo all'agenzia grafica.

- rivedere il sito prima del lancio
- preparare le FAQ per il supporto`;

let server;
before(async () => {
  server = await startProviderServer();
});
after(() => server.close());

// The request body of each dialect, the user text inside it, and the text of one stream event.
const DIALECTS = {
  openai: {
    body: (text) => ({ model: 'm', stream: true, messages: [{ role: 'system', content: 'S' }, { role: 'user', content: text }] }),
    text: (e) => e.choices?.[0]?.delta?.content,
  },
  azure: {
    body: (text) => ({ model: 'm', stream: true, messages: [{ role: 'system', content: 'S' }, { role: 'user', content: text }] }),
    text: (e) => e.choices?.[0]?.delta?.content,
  },
  anthropic: {
    body: (text) => ({ max_tokens: 64000, messages: [{ role: 'user', content: text }], model: 'm', stream: true, system: 'S' }),
    text: (e) => e.delta?.text,
  },
  gemini: {
    body: (text) => ({ contents: [{ parts: [{ text }], role: 'user' }], system_instruction: { parts: [{ text: 'S' }] } }),
    text: (e) => e.candidates?.[0]?.content?.parts?.[0]?.text,
  },
};

// Sends one run to a demonstration scenario; the raw body, the fragments and the time it took.
async function run(scenario, text) {
  const dialect = scenario.play ?? 'openai';
  const id = server.add({ demo: true, ...scenario });
  const started = performance.now();
  const reply = await fetch(`${server.base(id)}/v1/chat/completions`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(DIALECTS[dialect].body(text)),
  });
  assert.equal(reply.status, 200);
  assert.match(reply.headers.get('content-type'), /^text\/event-stream/);
  const raw = await reply.text();
  const elapsedMs = performance.now() - started;
  const fragments = [...raw.matchAll(/^data: ?(\{.*\})\s*$/gm)]
    .map((m) => DIALECTS[dialect].text(JSON.parse(m[1])))
    .filter((t) => typeof t === 'string' && t !== '');
  return { raw, fragments, elapsedMs };
}

const tokensOf = (markdown) => marked.lexer(markdown);
const headings = (tokens, depth) => tokens.filter((t) => t.type === 'heading' && t.depth === depth).map((t) => t.text);
// The text a reader sees, escapes resolved.
const shown = (tokens) => tokens.map((t) => (t.tokens ? shown(t.tokens) : t.text)).join('');

test('the document made from a text is well-formed Markdown with a title, headings and lists', () => {
  const cases = [
    ['notes in three paragraphs, the last a list', NOTES,
      { title: 'Riunione di lunedì con il team marketing per il lancio…', sections: ['Contesto', 'Budget', 'Altri punti'],
        points: ['Abbiamo deciso di anticipare la campagna a settembre, perché i concorrenti escono a ottobre.', 'preparare le FAQ per il supporto'] }],
    ['one paragraph', 'Il server va aggiornato. Poi si riavvia!', { title: 'Il server va aggiornato', sections: ['Punti principali'], points: ['Poi si riavvia!'] }],
    ['lines that start like Markdown stay list items', '# Appunti\n> da rivedere\n| a | b |',
      { title: 'Appunti', sections: ['Punti principali'], points: ['# Appunti', '> da rivedere', '| a | b |'] }],
    ['nothing to arrange', ' \n\n ', { title: 'Documento di dimostrazione', sections: [], points: [] }],
  ];
  for (const [name, text, want] of cases) {
    const tokens = tokensOf(demoDocument(text));
    assert.equal(tokens[0].type, 'heading', name);
    assert.deepEqual(headings(tokens, 1), [want.title], name);
    const sections = headings(tokens, 2).filter((h) => h !== 'In breve' && h !== 'Parole chiave');
    assert.deepEqual(sections, want.sections, name);
    assert.ok(!tokens.some((t) => t.type === 'blockquote'), name);
    const items = tokens.filter((t) => t.type === 'list').flatMap((l) => l.items.map((i) => shown(i.tokens)));
    for (const point of want.points) assert.ok(items.includes(point), `${name}: ${point} in ${JSON.stringify(items)}`);
  }
  const table = tokensOf(demoDocument(NOTES)).find((t) => t.type === 'table');
  assert.deepEqual(table.rows[0].map((c) => c.text), ['lancio', '2']);
});

test('every dialect streams the document of its user text in many fragments, the same for the same text', async () => {
  for (const dialect of Object.keys(DIALECTS)) {
    const first = await run({ play: dialect, charsPerSecond: 0 }, NOTES);
    assert.equal(first.fragments.join(''), demoDocument(NOTES), dialect);
    assert.ok(first.fragments.length > 150, `${dialect}: ${first.fragments.length} fragments`);
    assert.ok(first.fragments.every((f) => f.length <= 9), dialect);
    const again = await run({ play: dialect, charsPerSecond: 0 }, NOTES);
    assert.equal(again.raw, first.raw, dialect);
  }
});

test('the stream keeps to its pace', async () => {
  const charsPerSecond = 4000;
  const { fragments, elapsedMs } = await run({ charsPerSecond }, NOTES);
  // The pauses vary, but the schedule holds the average: a stream that ignored them would end in
  // a few milliseconds. (A busy machine can only make it slower.)
  const expectedMs = (1000 * fragments.join('').length) / charsPerSecond;
  assert.ok(elapsedMs >= 0.8 * expectedMs, `${elapsedMs} ms for about ${expectedMs} ms of text`);
});

test('run alone with --demo, it announces the demonstration endpoint, whose model list answers', async () => {
  const child = spawn(process.execPath, [new URL('./provider-server.mjs', import.meta.url).pathname, '--demo'], { stdio: ['pipe', 'pipe', 'inherit'] });
  try {
    const [line] = await once(createInterface({ input: child.stdout }), 'line');
    const { demo } = JSON.parse(line);
    assert.match(demo, /^http:\/\/127\.0\.0\.1:\d+\/demo\/v1$/);
    const list = await (await fetch(`${demo}/models`)).json();
    assert.deepEqual(list.data.map((m) => m.id), ['dimostrazione']);
  } finally {
    child.stdin.end();
    await once(child, 'exit');
  }
});
