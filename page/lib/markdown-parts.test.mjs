import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextPartEnd } from './markdown-parts.js';

// Every part a text is cut into, as the preview takes them; the rest is the growing tail.
function parts(text, size) {
  const out = [];
  let from = 0;
  for (let end = nextPartEnd(text, from, size); end >= 0; end = nextPartEnd(text, from, size)) {
    assert.ok(end > from, `a part ends after it starts (${from} → ${end})`);
    out.push(text.slice(from, end));
    from = end;
  }
  return { parts: out, tail: text.slice(from) };
}

test('a growing text is cut after blank lines outside fences, or at a line end when a block is long', () => {
  const cases = [
    { name: 'blocks end at blank lines; the unfinished block stays in the tail',
      text: '# Titolo\n\nUno\ndue\n\nTre', size: 1000,
      parts: ['# Titolo\n\nUno\ndue\n\n'], tail: 'Tre' },
    { name: 'nothing complete yet', text: 'Una riga senza fine', size: 10, parts: [], tail: 'Una riga senza fine' },
    { name: 'a blank line inside a fence is not a cut',
      text: '```js\na\n\nb\n```\n\nDopo', size: 1000, parts: ['```js\na\n\nb\n```\n\n'], tail: 'Dopo' },
    { name: 'an unclosed fence is never cut, however long',
      text: '~~~\nuno\n\ndue\n\ntre\n', size: 4, parts: [], tail: '~~~\nuno\n\ndue\n\ntre\n' },
    { name: 'a shorter or other fence does not close it',
      text: '````\n```\n\n~~~~\n\n````\n\nX', size: 1000, parts: ['````\n```\n\n~~~~\n\n````\n\n'], tail: 'X' },
    { name: 'inline backquotes are not a fence',
      text: '```a` b\n\nc', size: 1000, parts: ['```a` b\n\n'], tail: 'c' },
    { name: 'a long paragraph is cut at the line that crosses the size',
      text: 'aaaa\nbbbb\ncccccccc\ndd', size: 8, parts: ['aaaa\nbbbb\n', 'cccccccc\n'], tail: 'dd' },
    { name: 'the last blank line before the size wins over a line end',
      text: 'a\n\nbbbb\ncccc\n', size: 8, parts: ['a\n\n', 'bbbb\ncccc\n'], tail: '' },
  ];
  for (const c of cases) {
    assert.deepEqual(parts(c.text, c.size), { parts: c.parts, tail: c.tail }, c.name);
  }
});
