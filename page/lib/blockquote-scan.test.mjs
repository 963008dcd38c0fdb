import { test } from 'node:test';
import assert from 'node:assert/strict';
import { scanQuotes } from './blockquote-scan.js';
import { generatedTexts } from './generated-texts.mjs';
import { createMarkdownRenderer, markdownOptions } from './markdown-options.js';

// Copies of marked: its rules are shared by every renderer of one copy.
const markedUrl = new URL('../../node_modules/marked/lib/marked.esm.js', import.meta.url).href;
const plain = await import(markedUrl);
const scanned = await import(`${markedUrl}?quotes`);
scanQuotes(scanned);
const spied = await import(`${markedUrl}?quotes-spied`);

// Texts of quote marks, indented or not, nested or not, beside lines that continue a paragraph
// and lines that start every other kind of block, empty lines and lines of spaces.
function texts(count) {
  const pieces = ['> ', '>', ' > ', '   >', '    > ', '> > ', 'a', 'testo ', ' ', '\t', '\n', '\n', '\n\n',
    '   \n', '# h', '####### h', '---', '***', '- ', '* ', '1. ', '2. ', '```', '```a`', '~~~', '<div>',
    '</p>', '<!--', '<script>', '<span>', '| a | b |\n|---|---|', '=', '\\>', '    codice'];
  return generatedTexts(pieces, { count, seed: 3, longest: 40 });
}

test('a quote ends where marked\'s pattern ends it', () => {
  for (const [flavour, rules] of Object.entries(scanned.Lexer.rules.block)) {
    const own = plain.Lexer.rules.block[flavour].blockquote;
    for (const text of [...texts(20000), '>', '> a', '> a\n', '> a\nb', '> a\n\nb', '> a\n   \nb', '>\n>\n']) {
      assert.equal(rules.blockquote.exec(text)?.[0], own.exec(text)?.[0], `${flavour}: ${JSON.stringify(text)}`);
    }
  }
});

test('the rendering is marked\'s own', () => {
  const before = new plain.Marked(markdownOptions());
  const after = new scanned.Marked(markdownOptions());
  for (const text of texts(5000)) {
    assert.equal(after.parse(text), before.parse(text), JSON.stringify(text));
  }
});

// The pattern is what JavaScriptCore interprets, again for every nested quote that a line
// without > continues: it must not run at all.
test('a quote is found without marked\'s pattern', () => {
  const renderer = createMarkdownRenderer(spied);
  const sources = new Set(Object.values(spied.Lexer.rules.block).map((rules) => rules.blockquote.source));
  const exec = RegExp.prototype.exec;
  let runs = 0;
  RegExp.prototype.exec = function (text) {
    if (sources.has(this.source)) runs++;
    return exec.call(this, text);
  };
  try {
    const html = renderer.parse('> > > prima\n> > seconda\n> terza\nrisposta\n');
    assert.match(html, /<blockquote>\n<blockquote>\n<blockquote>\n<p>prima/);
  } finally {
    RegExp.prototype.exec = exec;
  }
  assert.equal(runs, 0);
});
