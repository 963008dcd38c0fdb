import { test } from 'node:test';
import assert from 'node:assert/strict';
import { generatedTexts } from './generated-texts.mjs';
import { createMarkdownRenderer, markdownOptions } from './markdown-options.js';
import { scanRules } from './rule-scans.js';

// Copies of marked: its rules are shared by every renderer of one copy.
const markedUrl = new URL('../../node_modules/marked/lib/marked.esm.js', import.meta.url).href;
const plain = await import(markedUrl);
const scanned = await import(`${markedUrl}?scanned`);
scanRules(scanned);
const spied = await import(`${markedUrl}?spied`);

// Lines of quote marks, indented or not, nested or not, underlines of = and - (indented, spaced,
// broken), beside lines that continue a paragraph, lines that start every other kind of block,
// empty lines, lines of white space and characters that end a heading's text.
function blockTexts(count) {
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

// Texts thick with ~ beside what changes the search: spaces of every kind, escapes (one before a
// line break too), line breaks, a ~ run of every length, emoji halves, code and emphasis.
function strikethroughTexts(count) {
  const pieces = ['~', '~~', '~~~', 'a', 'bc', ' ', '\u00a0', '\t', '\n', '\u2028', '\\', '\\~', '\\\\', '\\\n',
    '.', '😀', '`x`', '*', '_', '[l](u)', '<b>', '1'];
  return generatedTexts(pieces, { count, seed: 5, longest: 30 });
}

test('a paragraph, a quote and a setext heading end where marked\'s patterns end them, with the same groups', () => {
  const fixed = ['>', '> a', '> a\n', '> a\nb', '> a\n\nb', '> a\n   \nb', '>\n>\n', 'a\n=', 'a\n===\n\n\nb', 'a\nb\n---',
    'a\n  -- \nb', 'a\n    ==', 'a\n\n==', 'a\n \n==', 'a\r\n==', '\n==', '- a\n==', 'a\n# b\n==', 'a\n= =', 'a\u2028b\n=='];
  for (const [flavour, rules] of Object.entries(scanned.Lexer.rules.block)) {
    const own = plain.Lexer.rules.block[flavour];
    for (const text of [...fixed, ...blockTexts(20000), ...headingTexts(10000)]) {
      const where = `${flavour}: ${JSON.stringify(text)}`;
      assert.deepEqual(rules.paragraph.exec(text)?.slice(0, 2), own.paragraph.exec(text)?.slice(0, 2), where);
      assert.equal(rules.blockquote.exec(text)?.[0], own.blockquote.exec(text)?.[0], where);
      const heading = own.lheading.exec(text);
      assert.deepEqual(rules.lheading.exec(text)?.slice(0, 3), heading?.slice(0, 3), where);
    }
  }
});

test('a strikethrough ends where marked\'s pattern ends it, with the same groups', () => {
  const fixed = ['~a~', '~~a~~', '~a~~', '~~a~', '~a~~b~', '~~a~b~~', '~a\\~~', '~\\a~', '~a\\\n~', '~a\\',
    '~ a~', '~a ~', '~~~a~~~', '~a~~~', '~\u00a0a~', '~a\u00a0~', '~a\nb~', '~a\n~', '~😀~', '~', '~~', 'a~b~'];
  for (const [flavour, rules] of Object.entries(scanned.Lexer.rules.inline)) {
    const own = plain.Lexer.rules.inline[flavour];
    for (const text of [...fixed, ...strikethroughTexts(30000)]) {
      const src = text.startsWith('~') ? text : `~${text}`;
      assert.deepEqual(rules.del.exec(src)?.slice(0, 3), own.del.exec(src)?.slice(0, 3), `${flavour}: ${JSON.stringify(src)}`);
    }
  }
});

// From a ~ that nothing closes, the search walks the rest of the text; a paragraph of such ~ by the
// thousand must not be walked again from each of them.
test('the searches from many unclosed ~ walk their text once, and render it as marked does', () => {
  const renderer = new scanned.Marked(markdownOptions());
  const searchSteps = (text) => {
    const indexOf = String.prototype.indexOf;
    let steps = 0;
    String.prototype.indexOf = function (searched, from) {
      if (searched === '~') steps++;
      return indexOf.call(this, searched, from);
    };
    try {
      renderer.parse(text);
    } finally {
      String.prototype.indexOf = indexOf;
    }
    return steps;
  };
  for (const unit of ['~a~~b ', '~~a~ b ', 'x ~a\\\\~~ ', '[~a](u) ~b~~ ']) {
    const once = searchSteps(unit.repeat(500));
    const twice = searchSteps(unit.repeat(1000));
    assert.ok(twice < 2.5 * once, `${JSON.stringify(unit)}: ${once} steps for 500, ${twice} for 1,000`);
    const text = `${unit.repeat(50)}\n\n${unit.repeat(20)}~z~`;
    assert.equal(renderer.parse(text), new plain.Marked(markdownOptions()).parse(text), JSON.stringify(unit));
  }
});

test('the rendering is marked\'s own', () => {
  const texts = [...blockTexts(5000), ...headingTexts(2500), ...strikethroughTexts(5000)];
  for (const options of [markdownOptions(), { ...markdownOptions(), gfm: false }]) {
    const before = new plain.Marked(options);
    const after = new scanned.Marked(options);
    for (const text of texts) {
      assert.equal(after.parse(text), before.parse(text), JSON.stringify(text));
    }
  }
});

// The patterns are what JavaScriptCore interprets, walking a whole paragraph or the rest of a
// quote each time they are tried: they must not run at all.
test('paragraphs, quotes, setext headings and strikethroughs are found without marked\'s patterns', () => {
  const renderer = createMarkdownRenderer(spied);
  const sources = new Set([
    ...Object.values(spied.Lexer.rules.block).flatMap((rules) => [rules.paragraph, rules.blockquote, rules.lheading]),
    ...Object.values(spied.Lexer.rules.inline).map((rules) => rules.del),
  ].map((rule) => rule.source).filter(Boolean));
  const exec = RegExp.prototype.exec;
  let runs = 0;
  RegExp.prototype.exec = function (text) {
    if (sources.has(this.source)) runs++;
    return exec.call(this, text);
  };
  const text = 'Titolo\n======\n\n> > > prima\n> > seconda\n> terza\nrisposta\n\n'
    + 'circa ~10 persone e ~20 euro, ~~non~~ di più\naltra riga\n';
  let html;
  try {
    html = renderer.parse(text);
  } finally {
    RegExp.prototype.exec = exec;
  }
  assert.equal(runs, 0);
  assert.match(html, /^<h1>Titolo<\/h1>\n<blockquote>/);
  assert.match(html, /<p>circa ~10 persone e ~20 euro, <del>non<\/del> di più\naltra riga<\/p>/);
  assert.equal(html, new plain.Marked(markdownOptions()).parse(text));
});
