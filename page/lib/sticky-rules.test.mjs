import { test } from 'node:test';
import assert from 'node:assert/strict';
import { generatedTexts } from './generated-texts.mjs';
import { markdownOptions } from './markdown-options.js';
import { everyAlternativeAnchored, makeRulesSticky } from './sticky-rules.js';

// Two copies of marked: its rules are shared by every renderer of one copy.
const markedUrl = new URL('../../node_modules/marked/lib/marked.esm.js', import.meta.url).href;
const plain = await import(markedUrl);
const sticky = await import(`${markedUrl}?sticky`);
makeRulesSticky(sticky);

test('a pattern is anchored when every top-level alternative begins with ^', () => {
  const cases = [
    ['^a', true], ['^a|^b', true], ['^(a|b)c', true], ['^[|]b|^c', true], ['^\\|b', true],
    ['^a|b', false], ['a', false], ['(^a)', false], ['^a|\\^b', false], ['^a|', false], ['', false],
  ];
  for (const [source, anchored] of cases) {
    assert.equal(everyAlternativeAnchored(source), anchored, source);
  }
});

test('the anchored rules become sticky; global and unanchored ones stay as they are', () => {
  const { block, inline } = sticky.Lexer.rules;
  for (const rule of [block.gfm.hr, block.gfm.paragraph, block.normal.html, inline.gfm.tag]) {
    assert.ok(rule.sticky, rule.source.slice(0, 40));
  }
  assert.equal(inline.gfm.blockSkip.flags, plain.Lexer.rules.inline.gfm.blockSkip.flags);
  assert.equal(inline.gfm._backpedal.sticky, false);
  const again = block.gfm.hr;
  makeRulesSticky(sticky);
  assert.equal(block.gfm.hr, again);
});

// Markdown-like texts from pieces that start, end and nest every kind of block and inline mark.
function texts(count) {
  const pieces = ['# T\n', '## S\n', 'testo ', '*', '**', '_', '`', '```\n', '~~~\n', '- ', '1. ',
    '> ', '| a | b |\n|---|---|\n| 1 | 2 |\n', '---\n', '\n', '\n\n', '    codice\n', '[l](u)',
    '[r]\n\n[r]: https://e.it\n', '<div>\n', '</div>\n', '<!-- c -->\n', '  ', '\\*', 'https://e.it ',
    '~~b~~', '- [x] fatto\n', 'Titolo\n===\n', '<b>x</b>', '  \n'];
  return generatedTexts(pieces, { count, seed: 7, longest: 60 });
}

test('sticky rules render every text as the rules they replace', () => {
  const before = new plain.Marked(markdownOptions());
  const after = new sticky.Marked(markdownOptions());
  for (const text of texts(2000)) {
    assert.equal(after.parse(text), before.parse(text), JSON.stringify(text));
  }
});

// JavaScriptCore interprets a counted group with a repeated part inside; on a long line of marks
// that is no break, the break rule's backtracking made nested lists take seconds.
test('the break rules hold no counted group of marks and match as marked\'s own', () => {
  const { block } = sticky.Lexer.rules;
  const other = new sticky.Lexer().tokenizer.rules.other;
  const rules = [...Object.values(block).flatMap((flavour) => Object.values(flavour)),
    ...[1, 2, 3, 4].map((indent) => other.hrRegex(indent))];
  for (const rule of rules.filter((r) => r instanceof RegExp)) {
    assert.doesNotMatch(rule.source, /\)\{3,\}/, rule.source.slice(0, 60));
  }
  const before = new plain.Marked(markdownOptions());
  const after = new sticky.Marked(markdownOptions());
  const fixed = ['- - -', '- - - x', '* * *\n', '_ _ _ _', '-\t-\t-', '---x', '  - - -\n- a\n  - - -',
    '- a\n\n  * * *\n  ***x', '1. a\n   ___\n', '> - - -\n> - - - x', `${'- '.repeat(300)}x`,
    'a\n- - -\nb', 'a\n***\n', '- a\n   - b\n - - -\n'];
  const generated = generatedTexts(['-', '_', '*', ' ', '\t', '- ', 'x', '\n', '> ', '1. ', '  ', '\n\n'],
    { count: 3000, seed: 11, longest: 40 });
  for (const text of [...fixed, ...generated]) {
    assert.equal(after.parse(text), before.parse(text), JSON.stringify(text));
  }
});
