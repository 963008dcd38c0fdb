// A leading <think>…</think> block is cut from a reply, whole or fragment by fragment, and the
// tag anywhere else stays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LeadingReasoning, withoutLeadingReasoning } from './reasoning.js';
import { sanitizeAiOutput } from './text.js';

const CASES = [
  ['no block', '# Piano\n\n- uno\n', '# Piano\n\n- uno\n'],
  ['a block, then the document', '<think>Devo usare un elenco.</think>\n\n# Piano\n', '# Piano\n'],
  ['whitespace before the block', ' \n\t<think>x</think># Piano', '# Piano'],
  ['a block that never closes', '<think>Forse un elenco… poi', ''],
  ['only the opening tag', '<think>', ''],
  ['a block with nothing after it', '<think>pensieri</think>\n\n', ''],
  ['a tag inside the block', '<think>uso <think> e poi</think>Testo', 'Testo'],
  ['the first closing tag ends the block', '<think>a</think>b</think>', 'b</think>'],
  ['the tag mentioned later', '# Tag\n\nIl modello scrive <think>…</think> prima.\n', '# Tag\n\nIl modello scrive <think>…</think> prima.\n'],
  ['a second block is the document\'s', '<think>a</think>\n<think>b</think>', '<think>b</think>'],
  ['text before the tag', 'Nota <think>x</think>', 'Nota <think>x</think>'],
  ['another tag that begins alike', '<thinking>x</thinking>', '<thinking>x</thinking>'],
  ['a reply that is only a beginning of the tag', '  <thi', '  <thi'],
  ['tags in capitals are not the convention', '<THINK>x</THINK>', '<THINK>x</THINK>'],
  ['only whitespace', ' \n ', ' \n '],
];

// Every way of cutting `text` into fragments of the given lengths, repeated to the end.
function fragments(text, lengths) {
  const out = [];
  for (let at = 0, i = 0; at < text.length; i++) {
    const size = lengths[i % lengths.length];
    out.push(text.slice(at, at + size));
    at += size;
  }
  return out;
}

function streamed(parts) {
  const cut = new LeadingReasoning();
  return parts.map((part) => cut.push(part)).join('') + cut.end();
}

test('the whole reply', () => {
  for (const [name, reply, want] of CASES) {
    assert.equal(withoutLeadingReasoning(reply), want, name);
  }
});

test('fragment by fragment, whatever the cuts, the document is the same', () => {
  const splits = [[1], [2], [3], [5, 1], [7], [8, 2, 1]];
  for (const [name, reply, want] of CASES) {
    for (const lengths of splits) {
      assert.equal(streamed(fragments(reply, lengths)), want, `${name}, cut ${lengths}`);
    }
  }
});

test('nothing of the block is given out while it streams, and it is known to be streaming', () => {
  const cut = new LeadingReasoning();
  const seen = [];
  for (const part of ['  ', '<th', 'ink>', 'penso ', '<', '/thi', 'nk>', '\n\n', '# Titolo', ' fine']) {
    seen.push([cut.push(part), cut.inReasoning]);
  }
  assert.deepEqual(seen, [
    ['', false], ['', false], ['', true], ['', true], ['', true], ['', true], ['', false], ['', false],
    ['# Titolo', false], [' fine', false],
  ]);
  assert.equal(cut.end(), '');
});

test('the output sanitiser drops the block before its other rules', () => {
  const cases = [
    ['a block before a courtesy line and a fence', '<think>ok</think>\nEcco:\n```markdown\n# A\n```', '# A\n'],
    ['a block never closed leaves an empty document', '<think>solo pensieri', '\n'],
    ['a mention later is kept', 'Usa <think> così.', 'Usa <think> così.\n'],
  ];
  for (const [name, input, want] of cases) assert.equal(sanitizeAiOutput(input), want, name);
});
