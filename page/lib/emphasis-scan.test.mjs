import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Marked } from '../../node_modules/marked/lib/marked.esm.js';
import { unclosedEmphasisScan } from './emphasis-scan.js';
import { generatedTexts } from './generated-texts.mjs';
import { markdownOptions } from './markdown-options.js';

// Short texts thick with emphasis marks beside every kind of neighbour: letters, spaces (a
// no-break one too), punctuation, another mark, code, links, escapes, tags, line breaks, emoji;
// some pieces hold a mark with its neighbour, so that marks inside and beside words come often.
function texts(count) {
  const pieces = ['*', '**', '***', '_', '__', 'a', 'bc', ' ', '\u00a0', '\t', '.', ',', '!', '(', ')',
    '~', '~~', '`x`', '`', '[l](u)', '\\*', '\\_', '<b>', '</b>', '\n', '😀', '🎉_', 'é', '1', '_9', '- ',
    '# ', '*a', 'a*', '_a', 'a_', '.*', '._'];
  return generatedTexts(pieces, { count, seed: 11, longest: 40 });
}

test('the rendering is marked\'s own, emphasis for emphasis', () => {
  const plain = new Marked(markdownOptions());
  const guarded = new Marked(markdownOptions()).use(unclosedEmphasisScan);
  const fixed = ['a _b c_ d', '_a_b_', 'x *y **z** w*', '**a*', '*a**', 'a_b_c', '_ a_', '*😀*', '__😀_😀', '\\*a*',
    '`*`a*', '*a `*`', '[*](u)*', 'a *b\n\nc*', '_a\u00a0_', '__a__b', '*a*' + ' _x'.repeat(200),
    '_a **b _c** d_', '*a __b *c__ d*', '*a*bc', 'a*b*c', '**a**b', '*a.* b', '_a._ b', 'a _b _c d_ e_', '_a _b c_', '**a *b c**', '.*a* (_b_)', '«_a_»'];
  for (const text of [...fixed, ...texts(20000)]) {
    assert.equal(guarded.parse(text), plain.parse(text), JSON.stringify(text));
  }
});

// How many times marked's own search for a closing mark runs: a tokenizer placed under the scan
// counts the opening marks it hands on.
function scansIn(text) {
  let handedOn = 0;
  const count = (src) => {
    if (src[0] === '*' || src[0] === '_') handedOn++;
    return false;
  };
  const renderer = new Marked(markdownOptions())
    .use({ tokenizer: { emStrong: count } })
    .use(unclosedEmphasisScan);
  renderer.parse(text);
  return handedOn;
}

test('an opening mark that nothing after it can close is answered without a search', () => {
  assert.equal(scansIn('un elenco di nomi: _id, __init, _nome, _data e *1 **2 *3 note. '.repeat(500)), 0);
  assert.equal(scansIn('i campi _id e user_name, _nome e file_path. '.repeat(500)), 0);
  assert.equal(scansIn('nota *1 e poi * da sola, e _ da solo. '.repeat(500)), 0);
  // One closing mark at the end: only the openings it could still close (the last, and the one
  // before it, since marked may skip one mark inside a strong emphasis) are searched from.
  assert.equal(scansIn('a _b '.repeat(2000) + 'e una fine_'), 2);
  assert.equal(scansIn('testo con *una* sola enfasi chiusa'), 1);
  assert.equal(scansIn('_a_ e poi _b senza fine'), 1);
});
