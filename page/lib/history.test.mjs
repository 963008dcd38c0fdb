// The history's order, search, and an entry written out as Markdown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  exportAllContent, filterHistory, formatEntryAsMarkdown, historySearch, sortHistory,
} from './history.js';
import { CATALOG } from './catalog-fixture.mjs';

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
  assert.deepEqual([...sortHistory(history)].map((e) => e.id), ['C', 'B', 'A']);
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
    assert.deepEqual([...filterHistory(history, q, CATALOG)].map((e) => e.id), want, q);
  }
  const same = [entry('X', '2025-01-01T10:00:00+00:00'), entry('Y', '2025-01-01T10:00:00+00:00')];
  assert.deepEqual([...sortHistory(same)].map((e) => e.id), ['Y', 'X'], 'same instant: later save first');

  const md = formatEntryAsMarkdown(entry('Z', '2025-01-01T10:00:00+00:00', {
    title: '', provider: 'ollama', model: 'llama3.2', input_text: 'in', output_markdown: '# R',
  }), CATALOG);
  const lines = md.split('\n');
  assert.equal(lines.length, 13);
  assert.equal(lines[0], '# Senza titolo');
  assert.equal(lines[2], '**Categoria:** —  ');
  assert.equal(lines[3], '**AI:** Ollama (locale) (llama3.2)  ');
  assert.match(lines[4], /^\*\*Data:\*\* \d{1,2}\/\d{1,2}\/2025,? \d{2}:\d{2}:\d{2}$/);
  assert.deepEqual(lines.slice(5), ['', '## Testo inviato', '', 'in', '', '## Risposta ricevuta', '', '# R']);
  const blank = formatEntryAsMarkdown(entry('E', '2025-01-01T10:00:00+00:00', { category: 'Cat' }), CATALOG).split('\n');
  assert.equal(blank[2], '**Categoria:** Cat  ');
  assert.equal(blank[3], '**AI:** manuale  ');
  assert.equal(blank[8], '_(vuoto)_');
  assert.equal(blank[12], '_(vuoto)_');

  const all = exportAllContent(history, CATALOG);
  assert.ok(all.endsWith('\n') && !all.endsWith('\n\n'));
  const parts = all.slice(0, -1).split('\n\n---\n\n');
  assert.deepEqual(parts.map((p) => p.split('\n')[0]), ['# tA', '# tB', '# tC'], 'oldest first');
  assert.ok(parts[1].includes('segreto inviato'), 'the sent text is exported');
});

test('the search box finds what filterHistory finds, and indexes a new list again', () => {
  const entry = (id, minute, title) => ({ id, created_at: `2025-01-01T10:0${minute}:00+00:00`, title, provider: 'ollama' });
  const first = [entry('A', 1, 'Mele rosse'), entry('B', 2, 'Pere'), entry('C', 3, 'mele verdi')];
  const find = historySearch();
  for (const query of ['', 'mele', 'ollama (locale)', 'nulla']) {
    assert.deepEqual(find(first, query, CATALOG), filterHistory(first, query, CATALOG), query);
  }
  const second = [...first, entry('D', 4, 'Mele gialle')];
  assert.deepEqual(find(second, 'mele', CATALOG).map((e) => e.id), ['D', 'C', 'A']);
});

test('the search texts of a history are made on its first search, not while the box is empty', () => {
  let reads = 0;
  const entry = (id) => ({
    id, created_at: '2025-01-01T10:00:00+00:00', provider: 'manuale',
    get title() { reads++; return `voce ${id}`; },
  });
  const history = [entry('A'), entry('B')];
  const find = historySearch();
  find(history, '', CATALOG);
  find(history, '', CATALOG);
  assert.equal(reads, 0, 'no search texts for an empty box');
  assert.deepEqual(find(history, 'voce a', CATALOG).map((e) => e.id), ['A']);
  find(history, 'voce', CATALOG);
  assert.equal(reads, 2, 'made once, on the first search');
});
