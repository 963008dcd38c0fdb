import { test } from 'node:test';
import assert from 'node:assert/strict';
import { generatedTexts } from './generated-texts.mjs';
import { createMarkdownRenderer, markdownOptions } from './markdown-options.js';
import { strikethroughEnd, strikethroughScan } from './strikethrough-scan.js';

// Two copies of marked: its rules are shared by every renderer of one copy.
const markedUrl = new URL('../../node_modules/marked/lib/marked.esm.js', import.meta.url).href;
const plain = await import(markedUrl);
const counted = await import(`${markedUrl}?strikethrough`);
const DEL = plain.Lexer.rules.inline.gfm.del;

// Texts thick with ~ beside what changes the search: spaces of every kind, escapes (one before a
// line break too), line breaks, a ~ run of every length, emoji halves, code and emphasis.
function texts(count) {
  const pieces = ['~', '~~', '~~~', 'a', 'bc', ' ', '\u00a0', '\t', '\n', '\u2028', '\\', '\\~', '\\\\', '\\\n',
    '.', '😀', '`x`', '*', '_', '[l](u)', '<b>', '1'];
  return generatedTexts(pieces, { count, seed: 5, longest: 30 });
}

test('the search ends where marked\'s pattern ends, with the same text', () => {
  const fixed = ['~a~', '~~a~~', '~a~~', '~~a~', '~a~~b~', '~~a~b~~', '~a\\~~', '~\\a~', '~a\\\n~', '~a\\',
    '~ a~', '~a ~', '~~~a~~~', '~a~~~', '~\u00a0a~', '~a\u00a0~', '~a\nb~', '~a\n~', '~😀~', '~', '~~', 'a~b~'];
  for (const text of [...fixed, ...texts(30000)]) {
    const src = text.startsWith('~') ? text : `~${text}`;
    const match = DEL.exec(src);
    const end = strikethroughEnd(src);
    const open = src[1] === '~' ? 2 : 1;
    assert.equal(end < 0 ? null : src.slice(0, end + open), match && match[0], JSON.stringify(src));
    if (match) assert.equal(src.slice(open, end), match[2], JSON.stringify(src));
  }
});

test('the rendering is marked\'s own', () => {
  const before = new plain.Marked(markdownOptions());
  const after = new plain.Marked(markdownOptions()).use(strikethroughScan);
  for (const text of texts(5000)) {
    assert.equal(after.parse(text), before.parse(text), JSON.stringify(text));
  }
  const withoutGfm = { ...markdownOptions(), gfm: false };
  assert.equal(new plain.Marked(withoutGfm).use(strikethroughScan).parse('~~a~~'), '<p>~~a~~</p>\n');
});

// The pattern is what JavaScriptCore interprets, walking the rest of the paragraph from every ~
// that nothing closes: it must not run at all.
test('a strikethrough is found without marked\'s pattern', () => {
  const renderer = createMarkdownRenderer(counted);
  let runs = 0;
  const original = counted.Lexer.rules.inline.gfm.del;
  counted.Lexer.rules.inline.gfm.del = Object.assign(Object.create(original), {
    exec(src) {
      runs++;
      return RegExp.prototype.exec.call(original, src);
    },
  });
  try {
    const html = renderer.parse('circa ~10 persone e ~20 euro, ~~non~~ di più');
    assert.equal(html, '<p>circa ~10 persone e ~20 euro, <del>non</del> di più</p>\n');
    assert.equal(runs, 0);
  } finally {
    counted.Lexer.rules.inline.gfm.del = original;
  }
});
