import { test } from 'node:test';
import assert from 'node:assert/strict';
import { scanBlockRules } from './block-scans.js';
import { generatedTexts } from './generated-texts.mjs';
import { createMarkdownRenderer, markdownOptions } from './markdown-options.js';

// Copies of marked: its rules are shared by every renderer of one copy.
const markedUrl = new URL('../../node_modules/marked/lib/marked.esm.js', import.meta.url).href;
const plain = await import(markedUrl);
const scanned = await import(`${markedUrl}?scanned`);
scanBlockRules(scanned);
const spied = await import(`${markedUrl}?spied`);

// Lines of quote marks, indented or not, nested or not, underlines of = and - (indented, spaced,
// broken), beside lines that continue a paragraph, lines that start every other kind of block,
// empty lines, lines of white space and characters that end a heading's text.
function texts(count) {
  const pieces = ['> ', '>', ' > ', '   >', '    > ', '> > ', 'a', 'testo ', ' ', '\t', '\n', '\n', '\n', '\n\n',
    '   \n', '\u00a0\n', '=', '===', '-', '---', '   ---', '    ===', '= =', '--- ', '\r', '\u2028', '# h',
    '####### h', '***', '- ', '* ', '1. ', '2. ', '```', '```a`', '~~~', '<div>', '</p>', '<!--', '<script>',
    '<span>\n', '| a | b |\n|---|---|', '|:-|\n', '\\>', '    codice'];
  return generatedTexts(pieces, { count, seed: 3, longest: 40 });
}

// Paragraphs of a line or a few, with and without an underline after them: each text once after
// a first word and once after a first line.
function headingTexts(count) {
  const pieces = ['a', 'testo ', ' ', '   ', '\t', '\n', '\n', '\n', '=', '==', '-', '--', ' =', '    -', '\r',
    '\u2028', '\u00a0', '# ', '> ', '- ', '1. ', '```', '<div>\n', '\n\n', '|-|\n', '*', 'b'];
  return [...generatedTexts(pieces, { count, seed: 3, longest: 20 })].flatMap((text) => [`a${text}`, `a\n${text}`]);
}

test('a paragraph, a quote and a setext heading end where marked\'s patterns end them, with the same groups', () => {
  const fixed = ['>', '> a', '> a\n', '> a\nb', '> a\n\nb', '> a\n   \nb', '>\n>\n', 'a\n=', 'a\n===\n\n\nb', 'a\nb\n---',
    'a\n  -- \nb', 'a\n    ==', 'a\n\n==', 'a\n \n==', 'a\r\n==', '\n==', '- a\n==', 'a\n# b\n==', 'a\n= =', 'a\u2028b\n=='];
  for (const [flavour, rules] of Object.entries(scanned.Lexer.rules.block)) {
    const own = plain.Lexer.rules.block[flavour];
    for (const text of [...fixed, ...texts(20000), ...headingTexts(10000)]) {
      const where = `${flavour}: ${JSON.stringify(text)}`;
      assert.deepEqual(rules.paragraph.exec(text)?.slice(0, 2), own.paragraph.exec(text)?.slice(0, 2), where);
      assert.equal(rules.blockquote.exec(text)?.[0], own.blockquote.exec(text)?.[0], where);
      const heading = own.lheading.exec(text);
      assert.deepEqual(rules.lheading.exec(text)?.slice(0, 3), heading?.slice(0, 3), where);
    }
  }
});

test('the rendering is marked\'s own', () => {
  const before = new plain.Marked(markdownOptions());
  const after = new scanned.Marked(markdownOptions());
  for (const text of [...texts(5000), ...headingTexts(2500)]) {
    assert.equal(after.parse(text), before.parse(text), JSON.stringify(text));
  }
});

// The patterns are what JavaScriptCore interprets, walking a whole paragraph or the rest of a
// quote each time they are tried: they must not run at all.
test('a paragraph, a quote and a setext heading are found without marked\'s patterns', () => {
  const renderer = createMarkdownRenderer(spied);
  const sources = new Set(Object.values(spied.Lexer.rules.block)
    .flatMap((rules) => [rules.paragraph.source, rules.blockquote.source, rules.lheading.source]));
  const exec = RegExp.prototype.exec;
  let runs = 0;
  RegExp.prototype.exec = function (text) {
    if (sources.has(this.source)) runs++;
    return exec.call(this, text);
  };
  const text = 'Titolo\n======\n\n> > > prima\n> > seconda\n> terza\nrisposta\n\nuna riga\naltra riga\n';
  let html;
  try {
    html = renderer.parse(text);
  } finally {
    RegExp.prototype.exec = exec;
  }
  assert.equal(runs, 0);
  assert.match(html, /^<h1>Titolo<\/h1>\n<blockquote>/);
  assert.equal(html, new plain.Marked(markdownOptions()).parse(text));
});
