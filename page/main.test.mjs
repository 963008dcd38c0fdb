// The page script's pure logic, loaded from the very file the web view runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

function loadPageScript() {
  const source = readFileSync(new URL('./main.js', import.meta.url), 'utf8');
  const sandbox = { module: { exports: {} }, console };
  vm.runInNewContext(source, sandbox, { filename: 'main.js' });
  return sandbox.module.exports;
}

const P = loadPageScript();

const CATALOG = [
  { id: 'openai', name: 'OpenAI (ChatGPT)', kind: 'openai', default_base_url: 'https://api.example/v1', default_model: 'gpt-5-mini', suggested_models: ['gpt-5', 'gpt-5-mini'], needs_key: true },
  { id: 'azure', name: 'Azure OpenAI (Microsoft)', kind: 'azure', default_base_url: '', default_model: '', suggested_models: [], needs_key: true },
  { id: 'ollama', name: 'Ollama (locale)', kind: 'openai', default_base_url: 'http://localhost:11434/v1', default_model: 'llama3.2', suggested_models: ['llama3.2'], needs_key: false },
  { id: 'custom', name: 'Personalizzato (OpenAI-compatibile)', kind: 'openai', default_base_url: '', default_model: '', suggested_models: [], needs_key: false },
  { id: 'groq', name: 'Groq', kind: 'openai', default_base_url: 'https://api.groq.example/openai/v1', default_model: 'llama-3.3-70b-versatile', suggested_models: [], needs_key: true },
];

test('output sanitiser', () => {
  const cases = [
    ['empty stays empty', '', ''],
    ['only whitespace becomes one line feed', ' \n\t \n', '\n'],
    ['courtesy line and a markdown fence', 'Ecco il documento riorganizzato:\n\n```markdown\n# Titolo\n\nTesto\n```\n', '# Titolo\n\nTesto\n'],
    ['fence around the whole document, md tag in capitals', '```MD\n# A\n```', '# A\n'],
    ['bare fence around the whole document', '\n\n```\n- uno\n- due\n```  \n', '- uno\n- due\n'],
    ['inner fences stay', '```markdown\n# A\n```js\nx()\n```\nfine\n```', '# A\n```js\nx()\n```\nfine\n'],
    ['a fence of another language is kept', '```python\nprint(1)\n```', '```python\nprint(1)\n```\n'],
    ['"Questa è" line before a list is dropped', 'Questa è la versione in Markdown\n- punto uno\n- punto due', '- punto uno\n- punto due\n'],
    ['a heading that reads Ecco stays', '# Ecco il piano\n\nTesto', '# Ecco il piano\n\nTesto\n'],
    ['keyword must end at a non-word character', 'Eccolo qui\n# Titolo', 'Eccolo qui\n# Titolo\n'],
    ['keyword followed by punctuation', 'Certo! Ecco:\n# Titolo', '# Titolo\n'],
    ['keyword compared without case', "HERE'S the doc\n# T", '# T\n'],
    ['keyword alone on the only line', 'Perfetto', '\n'],
    ['list item is not a courtesy line', '- ecco un punto\n- altro', '- ecco un punto\n- altro\n'],
    ['numbered list is not a courtesy line', '1. Certo\n2. Altro', '1. Certo\n2. Altro\n'],
    ['quote and table starts are markdown', '> Ecco\n', '> Ecco\n'],
    ['seven hashes do not make a heading', '####### ecco\nx', '####### ecco\nx\n'],
    ['trailing blanks trimmed, one line feed', '# T\n\n\n   ', '# T\n'],
    ['CRLF fence', '```markdown\r\n# A\r\n```\r\n', '# A\n'],
  ];
  for (const [name, input, want] of cases) {
    assert.equal(P.sanitizeAiOutput(input), want, name);
  }
  const long = 'Ecco ' + 'x'.repeat(235);
  assert.equal(long.length, 240);
  assert.equal(P.sanitizeAiOutput(long + '\n# T'), long + '\n# T\n', 'a courtesy line of 240 characters stays');
  const shorter = long.slice(0, 239);
  assert.equal(P.sanitizeAiOutput(shorter + '\n# T'), '# T\n', 'one of 239 is dropped');
});

test('slugify', () => {
  const cases = [
    ['Relazione Q3 — Vendite', 'relazione-q3-vendite'],
    ['Perché così?', 'perche-cosi'],
    ['Perché?', 'perche'],
    ['?!… ——', 'voce'],
    ['', 'voce'],
    ['  Note di riunione  ', 'note-di-riunione'],
    ['Ça va ÀÉÎÕÜ', 'ca-va-aeiou'],
    ['a__b--c', 'a-b-c'],
    ['日本語 test', 'test'],
  ];
  for (const [input, want] of cases) assert.equal(P.slugify(input), want, input);
});

test('counters in the Italian number format', () => {
  const cases = [
    [0, '0'], [7, '7'], [999, '999'], [1000, '1.000'], [12345, '12.345'], [1234567, '1.234.567'],
  ];
  for (const [n, want] of cases) assert.equal(P.formatNumber(n), want);
  assert.equal(P.inputCounterText(''), '0 caratteri · 0 parole');
  assert.equal(P.inputCounterText('   \n '), '5 caratteri · 0 parole');
  assert.equal(P.inputCounterText('  uno due\n\ttre  '), '16 caratteri · 3 parole');
  assert.equal(P.inputCounterText('x'.repeat(1500)), '1.500 caratteri · 1 parole');
  assert.equal(P.outputCounterText(''), '');
  assert.equal(P.outputCounterText('é😀'), '3 caratteri', 'UTF-16 code units');
  assert.equal(P.outputCounterText('a'.repeat(2048)), '2.048 caratteri');
});

test('provider labels, models and configuration', () => {
  const names = [
    ['Ollama (locale)', 'Ollama'],
    ['Personalizzato (OpenAI-compatibile)', 'Personalizzato'],
    ['OpenAI (ChatGPT)', 'OpenAI'],
    ['Groq', 'Groq'],
    ['Nome (a) (b)', 'Nome'],
    ['Senza(spazio)', 'Senza(spazio)'],
    ['Nome (aperta', 'Nome (aperta'],
  ];
  for (const [name, want] of names) assert.equal(P.shortName(name), want, name);

  assert.equal(P.providerNameIn(CATALOG, 'ollama'), 'Ollama (locale)');
  assert.equal(P.providerNameIn(CATALOG, 'manuale'), 'manuale');
  assert.equal(P.providerNameIn(CATALOG, ''), 'n/d');

  const info = (id) => CATALOG.find((c) => c.id === id);
  const configured = [
    ['openai', {}, false],
    ['openai', { api_key: '   ' }, false],
    ['openai', { api_key: 'sk' }, true],
    ['ollama', {}, true],
    ['azure', { api_key: 'k', base_url: 'https://r' }, false],
    ['azure', { api_key: 'k', base_url: 'https://r', model: 'dep' }, true],
    ['custom', { base_url: 'http://127.0.0.1:1/v1' }, false],
    ['custom', { base_url: 'http://127.0.0.1:1/v1', model: 'm' }, true],
  ];
  for (const [id, cfg, want] of configured) {
    assert.equal(P.isConfiguredWith(info(id), cfg), want, `${id} ${JSON.stringify(cfg)}`);
  }
  assert.equal(P.isConfiguredWith(null, { api_key: 'k' }), false, 'unknown id');

  assert.equal(P.effectiveModelOf(info('openai'), { model: '  gpt-5 ' }), 'gpt-5');
  assert.equal(P.effectiveModelOf(info('openai'), { model: '  ' }), 'gpt-5-mini');
  assert.equal(P.effectiveModelOf(info('azure'), {}), '');

  assert.equal(P.providerOptionLabel(info('ollama'), {}), 'Ollama (locale) · llama3.2');
  assert.equal(P.providerOptionLabel(info('openai'), {}), 'OpenAI (ChatGPT) · gpt-5-mini (da configurare)');
  assert.equal(P.providerOptionLabel(info('azure'), { api_key: 'k' }), 'Azure OpenAI (Microsoft) (da configurare)');
  assert.equal(P.formatButtonLabel(info('ollama')), 'Formatta con Ollama');
  assert.equal(P.formatButtonLabel(null), 'Formatta in Markdown');

  const settings = { providers: { groq: { enabled: true }, ollama: { enabled: true }, openai: { enabled: false, api_key: 'k' } } };
  assert.deepEqual([...P.offeredProviders(CATALOG, settings)].map((i) => i.id), ['ollama', 'groq'], 'catalog order');
});

test('system prompt and user text', () => {
  const category = { id: 'x', label: 'X', prompt: '  Riscrivi.  ' };
  assert.equal(P.composeSystemPrompt(category, false), 'Riscrivi.');
  assert.equal(P.composeSystemPrompt(category, true), 'Riscrivi.\n\n' + P.STRICT_RULES);
  assert.equal(P.composeSystemPrompt({ prompt: '  ' }, false), P.DEFAULT_SYSTEM_PROMPT);
  assert.equal(P.composeSystemPrompt(null, true), P.DEFAULT_SYSTEM_PROMPT + '\n\n' + P.STRICT_RULES);
  assert.equal(P.STRICT_RULES.split('\n').length, 4);

  const cats = [{ id: 'a', prompt: 'A' }, { id: 'b', prompt: 'B' }];
  assert.equal(P.currentCategory(cats, 'b').id, 'b');
  assert.equal(P.currentCategory(cats, 'zz').id, 'a');
  assert.equal(P.currentCategory([], 'zz'), null);

  const phrases = [
    { id: '1', text: ' Coda uno ', enabled: true, position: 'tail' },
    { id: '2', text: 'Testa uno', enabled: true, position: 'head' },
    { id: '3', text: 'spenta', enabled: false, position: 'head' },
    { id: '4', text: '   ', enabled: true, position: 'head' },
    { id: '5', text: 'Coda strana', enabled: true, position: 'middle' },
    { id: '6', text: 'Testa due', enabled: true, position: 'head' },
  ];
  assert.equal(P.composeUserText(phrases, '  Il testo.  '),
    'Testa uno\n\nTesta due\n\nIl testo.\n\nCoda uno\n\nCoda strana');
  assert.equal(P.composeUserText(phrases, '   '), 'Testa uno\n\nTesta due\n\nCoda uno\n\nCoda strana');
  assert.equal(P.composeUserText([], '  '), '');
});

test('phrases summary', () => {
  const p = (enabled, position, text = 'x') => ({ id: String(Math.random()), text, enabled, position });
  const cases = [
    [[], 'nessuna attiva'],
    [[p(false, 'head'), p(true, 'tail', '   ')], 'nessuna attiva'],
    [[p(true, 'head'), p(true, 'head'), p(true, 'tail')], '3 attive · 2 in testa · 1 in coda'],
    [[p(true, 'other'), p(false, 'head')], '1 attive · 0 in testa · 1 in coda'],
  ];
  for (const [list, want] of cases) assert.equal(P.phrasesSummary(list), want);
});

test('titles and file names', () => {
  assert.equal(P.makeTitle('  ', ''), 'Senza titolo');
  assert.equal(P.makeTitle('', 'Solo\n\nrisposta'), 'Solo risposta');
  const long = 'parola '.repeat(20);
  assert.equal(P.makeTitle(long, 'x'), long.slice(0, 70).trim());
  assert.equal(P.makeTitle('a\t\tb', 'x'), 'a b');

  const files = [
    ['# Relazione Q3 — Vendite\n\ntesto', 'relazione-q3-vendite.md'],
    ['intro\n# Perché così?\n# Altro', 'perche-cosi.md'],
    ['## Solo secondo livello\ntesto', 'norvex.md'],
    ['#Senza spazio', 'norvex.md'],
    ['# ?!?', 'voce.md'],
    ['# ' + 'a'.repeat(80), 'a'.repeat(60) + '.md'],
  ];
  for (const [text, want] of files) assert.equal(P.exportFileName(text), want, text);

  const names = [
    ['2025-03-09T22:30:00Z', 'storico-norvex-2025-03-09.md'],
    ['2025-03-10T00:15:00+02:00', 'storico-norvex-2025-03-09.md'],
  ];
  for (const [when, want] of names) assert.equal(P.historyExportName(new Date(when)), want);
});

test('copy for another AI', () => {
  const cases = [
    [{ copy_context_enabled: true, copy_context_text: '  Fai questo:  ' }, 'Fai questo:\n\n# T'],
    [{ copy_context_enabled: false, copy_context_text: 'Fai questo:' }, '# T'],
    [{ copy_context_enabled: true, copy_context_text: '   ' }, '# T'],
  ];
  for (const [settings, want] of cases) assert.equal(P.copyForAiText(settings, '# T'), want);
});

test('history: order, search and Markdown of an entry', () => {
  const entry = (id, created_at, extra = {}) => ({
    id, created_at, title: 't' + id, category: '', provider: 'manuale', model: '', input_text: '',
    sent_text: '', output_markdown: '', ...extra,
  });
  const history = [
    entry('A', '2025-01-01T10:00:00+00:00', { provider: 'ollama', input_text: 'mele' }),
    entry('B', '2025-01-02T10:00:00.123456789+00:00', { sent_text: 'segreto inviato', input_text: 'pere' }),
    entry('C', '2025-01-03T10:00:00.5+00:00', { category: 'Note di riunione', model: 'gpt-5' }),
  ];
  assert.deepEqual([...P.sortHistory(history)].map((e) => e.id), ['C', 'B', 'A']);
  const search = [
    ['', ['C', 'B', 'A']],
    ['OLLAMA (locale)', ['A']],
    ['manuale', ['C', 'B']],
    ['segreto', []],
    ['  riunione ', ['C']],
    ['GPT-5', ['C']],
    ['pere', ['B']],
  ];
  for (const [q, want] of search) {
    assert.deepEqual([...P.filterHistory(history, q, CATALOG)].map((e) => e.id), want, q);
  }
  const same = [entry('X', '2025-01-01T10:00:00+00:00'), entry('Y', '2025-01-01T10:00:00+00:00')];
  assert.deepEqual([...P.sortHistory(same)].map((e) => e.id), ['Y', 'X'], 'same instant: later save first');

  const md = P.formatEntryAsMarkdown(entry('Z', '2025-01-01T10:00:00+00:00', {
    title: '', provider: 'ollama', model: 'llama3.2', input_text: 'in', output_markdown: '# R',
  }), CATALOG);
  const lines = md.split('\n');
  assert.equal(lines.length, 13);
  assert.equal(lines[0], '# Senza titolo');
  assert.equal(lines[2], '**Categoria:** —  ');
  assert.equal(lines[3], '**AI:** Ollama (locale) (llama3.2)  ');
  assert.match(lines[4], /^\*\*Data:\*\* \d{1,2}\/\d{1,2}\/2025,? \d{2}:\d{2}:\d{2}$/);
  assert.deepEqual(lines.slice(5), ['', '## Testo inviato', '', 'in', '', '## Risposta ricevuta', '', '# R']);
  const blank = P.formatEntryAsMarkdown(entry('E', '2025-01-01T10:00:00+00:00', { category: 'Cat' }), CATALOG).split('\n');
  assert.equal(blank[2], '**Categoria:** Cat  ');
  assert.equal(blank[3], '**AI:** manuale  ');
  assert.equal(blank[8], '_(vuoto)_');
  assert.equal(blank[12], '_(vuoto)_');

  const all = P.exportAllContent(history, CATALOG);
  assert.ok(all.endsWith('\n') && !all.endsWith('\n\n'));
  const parts = all.slice(0, -1).split('\n\n---\n\n');
  assert.deepEqual(parts.map((p) => p.split('\n')[0]), ['# tA', '# tB', '# tC'], 'oldest first');
  assert.ok(parts[1].includes('segreto inviato'), 'the sent text is exported');
});

test('settings: category ids, timeout, default provider, models', () => {
  const ids = P.assignCategoryIds([
    { id: 'note', label: 'Note', prompt: 'p' },
    { id: '', label: ' Note ', prompt: 'q' },
    { id: '', label: '   ', prompt: 'dropped' },
    { id: '', label: 'Note', prompt: 'r' },
    { id: '', label: 'Perché?', prompt: '' },
    { id: '', label: '!!!', prompt: '' },
    { id: '', label: '!?', prompt: '' },
  ]);
  assert.deepEqual([...ids].map((c) => [c.id, c.label]), [
    ['note', 'Note'], ['note-2', 'Note'], ['note-3', 'Note'], ['perche', 'Perché?'], ['voce', '!!!'], ['voce-2', '!?'],
  ]);
  assert.deepEqual([...P.assignCategoryIds([{ id: '', label: ' ', prompt: '' }])], []);

  const timeouts = [['5', 10], ['1000', 900], ['', 120], ['45.9', 45], ['  60', 60], ['abc', 120], ['-3', 10], ['900', 900], ['10', 10]];
  for (const [text, want] of timeouts) assert.equal(P.parseTimeout(text), want, JSON.stringify(text));

  const fallback = [
    [{ active_provider: 'groq', providers: { groq: { enabled: true } } }, 'groq'],
    [{ active_provider: 'groq', providers: { groq: { enabled: false }, ollama: { enabled: true }, openai: { enabled: true } } }, 'openai'],
    [{ active_provider: '', providers: { ollama: { enabled: true } } }, 'ollama'],
    [{ active_provider: 'openai', providers: { openai: { enabled: false } } }, ''],
  ];
  for (const [settings, want] of fallback) assert.equal(P.fallbackActiveProvider(CATALOG, settings), want);

  assert.deepEqual([...P.mergeModels(['a', 'b'], ['b', 'c', 'a', 'd'])], ['a', 'b', 'c', 'd']);
  assert.deepEqual([...P.mergeModels([], undefined)], []);
});

test('escaping and links', () => {
  assert.equal(P.escapeHtml('<a href="x">&\'</a>'), '&lt;a href=&quot;x&quot;&gt;&amp;\'&lt;/a&gt;');
  assert.equal(P.escapeHtml(null), '');
  const links = [
    ['https://example.org', true], ['HTTP://127.0.0.1:8080/x', true], ['http:/x', false],
    ['mailto:a@b.c', false], ['javascript:alert(1)', false], ['/relativo', false], ['', false], [null, false],
  ];
  for (const [href, want] of links) assert.equal(P.isBrowserLink(href), want, String(href));
  assert.equal(P.normalizeBreaks('a\r\nb\rc\n'), 'a\nb\nc\n');
});
