// Four of marked's rules are patterns that JavaScriptCore leaves to its interpreter, at a few
// microseconds a character (a group that holds a repeated group, or a lazy run of alternatives),
// and each walks a whole paragraph or quote each time it is tried; Node compiles them all, so only
// the window was slow:
//
// - A paragraph, and a heading underlined with = or - (setext), tried first at the start of every
//   paragraph: they walk it to its end, the heading's pattern looking for the underline. They
//   were most of the time marked took here: plain lines in parts of 8 KB (as the preview of a
//   streaming reply renders them) took 20 ms a part, 140 times Node's time.
// - A quote: lines that begin with >, each with the lines after it that continue its paragraph.
//   marked matches it again against the rest of the quote for every quote nested in it that a
//   line without > continues, as e-mail threads are written ("> > > a", "> > b", "> c", "d"): 20
//   KB of such a thread took 7–8 s to render, on the page's thread (Node: 0.2 s).
// - A strikethrough, tried at every ~: from a ~ that nothing closes, as in "circa ~10 persone, ~20
//   euro", the pattern walked the rest of the paragraph; a note of 20 KB took 12 s.
//
// Each search is written here as a loop, which the engine compiles; only the tests for a line that
// starts another block stay patterns, marked's own. Each loop gives the match marked's pattern
// gives, in the groups marked reads. A marked whose rule has another shape keeps its own.

const QUOTE_MARK = / {0,3}> ?/y;
// A line's characters up to its line feed, or up to one that `.` does not match either (without
// the s flag), which a heading's text cannot hold.
const DOT_RUN = /[^\n\r\u2028\u2029]*/y;

// Whether the character at `at` is one that \s matches; most are printable ASCII, known at once.
function isSpace(src, at) {
  const code = src.charCodeAt(at);
  return code > 32 && code < 127 ? false : /\s/.test(src[at]);
}

function lineEnd(src, from) {
  const end = src.indexOf('\n', from);
  return end < 0 ? src.length : end;
}

// Whether the characters of a rule's pattern are `before`, a part, `between`, the same part again
// (if `between` is given) and `after`; that part, or null.
function partOf(source, before, after, between) {
  if (!source.startsWith(before) || !source.endsWith(after)) return null;
  const middle = source.slice(before.length, source.length - after.length);
  if (between === undefined) return middle;
  const half = (middle.length - between.length) / 2;
  const part = middle.slice(0, half);
  return middle === part + between + part ? part : null;
}

// A paragraph: a line that holds something, from `from`, and each next line that holds something
// and starts no other block. Where its last line ends (at its line feed, or the end).
function paragraphEnd(src, from, interruption) {
  let end = lineEnd(src, from);
  while (end + 1 < src.length && src[end + 1] !== '\n') {
    interruption.lastIndex = end + 1;
    if (interruption.test(src)) break;
    end = lineEnd(src, end + 1);
  }
  return end;
}

const PARAGRAPH_SHAPE = ['^([^\\n]+(?:\\n(?!', ')[^\\n]+)*)'];

class ScannedParagraphRule extends RegExp {
  #interruption = null;

  exec(src) {
    if (src.length === 0 || src[0] === '\n') return null;
    this.#interruption ??= new RegExp(partOf(this.source, ...PARAGRAPH_SHAPE), 'y');
    const paragraph = src.slice(0, paragraphEnd(src, 0, this.#interruption));
    return Object.assign([paragraph, paragraph], { index: 0, input: src });
  }
}

// A quote: ` {0,3}> ?` and the rest of its line, and each next line that holds something and
// starts no block; then the next line with a quote mark, and so on. Where the quote ends (after
// the line feed of its last line), or -1.
const QUOTE_SHAPE = ['^( {0,3}> ?(([^\\n]+(?:\\n(?!', ')[^\\n]+)*)|[^\\n]*)(?:\\n|$))+'];

function quoteEnd(src, interruption) {
  let at = 0;
  let quoted = false;
  for (;;) {
    QUOTE_MARK.lastIndex = at;
    if (!QUOTE_MARK.test(src)) break;
    quoted = true;
    let end = QUOTE_MARK.lastIndex;
    if (end < src.length && src[end] !== '\n') end = paragraphEnd(src, end, interruption);
    if (end === src.length) return src.length;
    at = end + 1;
  }
  return quoted ? at : -1;
}

class ScannedQuoteRule extends RegExp {
  #interruption = null;

  exec(src) {
    this.#interruption ??= new RegExp(partOf(this.source, ...QUOTE_SHAPE), 'y');
    const end = quoteEnd(src, this.#interruption);
    return end < 0 ? null : Object.assign([src.slice(0, end)], { index: 0, input: src });
  }
}

// A setext heading: text that starts no other block, then, on a line of its own, a run of = or of
// - (up to three spaces before it, spaces after). The text is the shortest that such a line
// follows; it goes on over a line feed only into a line that holds more than spaces and starts no
// other block.
const HEADING_SHAPE = ['^(?!', '))+?)\\n {0,3}(=+|-+) *(?:\\n+|$)', ')((?:.|\\n(?!\\s*?\\n|'];

// The underline that begins with the line feed at `at`: where it ends (after the line feeds that
// follow it) and its run of marks, or null.
function underlineAt(src, at) {
  let i = at + 1;
  for (let spaces = 0; spaces < 3 && src[i] === ' '; spaces++) i++;
  const mark = src[i];
  if (mark !== '=' && mark !== '-') return null;
  const runStart = i;
  while (src[i] === mark) i++;
  const run = src.slice(runStart, i);
  while (src[i] === ' ') i++;
  if (i < src.length && src[i] !== '\n') return null;
  while (src[i] === '\n') i++;
  return { end: i, run };
}

// Whether only white space (as \s reads it) comes before the next line feed after `at`.
function blankLineAt(src, at) {
  for (let i = at; i < src.length; i++) {
    if (src[i] === '\n') return true;
    if (!isSpace(src, i)) return false;
  }
  return false;
}

function headingMatch(src, interruption) {
  interruption.lastIndex = 0;
  if (interruption.test(src)) return null;
  for (let at = 0; ;) {
    DOT_RUN.lastIndex = at;
    DOT_RUN.test(src);
    const feed = DOT_RUN.lastIndex;
    if (src[feed] !== '\n') return null;
    const underline = feed > 0 ? underlineAt(src, feed) : null;
    if (underline) {
      return Object.assign([src.slice(0, underline.end), src.slice(0, feed), underline.run], { index: 0, input: src });
    }
    if (blankLineAt(src, feed + 1)) return null;
    interruption.lastIndex = feed + 1;
    if (interruption.test(src)) return null;
    at = feed + 1;
  }
}

class ScannedHeadingRule extends RegExp {
  #interruption = null;

  exec(src) {
    this.#interruption ??= new RegExp(partOf(this.source, ...HEADING_SHAPE), 'y');
    return headingMatch(src, this.#interruption);
  }
}

// A strikethrough: the shortest text after the opening ~ or ~~ that ends, just before the same
// run, in a character other than a space or a ~ (or in an escaped character), and is not followed
// by one more ~. The loop jumps from one ~ or backslash to the next: between them every character
// is a unit of the text by itself.
const STRIKETHROUGH_SOURCE = '^(~~?)(?=[^\\s~])((?:\\\\.|[^\\\\])*?(?:\\\\.|[^\\s~\\\\]))\\1(?=[^~]|$)';

// What `.` does not match (without the s flag): an escape cannot take one of these.
const LINE_TERMINATOR = /[\n\r\u2028\u2029]/;

// Whether a run of `delimiter` starts at `at` and is not followed by one more ~.
function closesAt(src, at, delimiter) {
  return src.startsWith(delimiter, at) && src[at + delimiter.length] !== '~';
}

// marked tries a strikethrough at every ~ of an inline text (a paragraph, a heading, a cell), each
// time on the rest of that text, and from a ~ that nothing closes the search walks all the rest:
// a paragraph of "~a~~b " repeated, 40 KB, took 0.9 s. Where the search goes from one unit of the
// text on depends on that position alone, so a position from which a search of the same text
// found no end finds none the next time either: such positions are kept, one set per delimiter,
// for the inline text marked is reading (the innermost, since the text of a link or an emphasis is
// read inside its own). Each text's rest is a search's `src`: its positions are counted from the
// end of the text.
const readings = [];

function followInlineTexts(Lexer) {
  const inlineTokens = Lexer.prototype.inlineTokens;
  if (inlineTokens.followed) return;
  Lexer.prototype.inlineTokens = Object.assign(function (src, tokens) {
    readings.push({ length: src.length, noEnd: { '~': new Set(), '~~': new Set() } });
    try {
      return inlineTokens.call(this, src, tokens);
    } finally {
      readings.pop();
    }
  }, { followed: true });
}

// The end of the strikethrough that opens `src` (the position of its closing run), or -1.
function strikethroughEnd(src) {
  if (src[0] !== '~') return -1;
  const delimiter = src[1] === '~' ? '~~' : '~';
  const start = delimiter.length;
  // A ~~ that does not open a strikethrough does not open one as a single ~ either: its text
  // would begin with the second ~.
  if (start >= src.length || src[start] === '~' || isSpace(src, start)) return -1;
  const reading = readings.at(-1);
  if (!reading || reading.length < src.length) return searchEnd(src, delimiter, start, null, 0);
  return searchEnd(src, delimiter, start, reading.noEnd[delimiter], reading.length - src.length);
}

// The search from `start`. `noEnd` holds the positions (`offset` plus a position in `src`) known
// to lead to no end; those this search passes are added to it if it finds none either.
function searchEnd(src, delimiter, start, noEnd, offset) {
  const passed = [];
  const none = () => {
    for (const position of passed) noEnd?.add(position);
    return -1;
  };
  let unit = start; // where the next unit of the text begins
  let tilde = src.indexOf('~', start);
  let backslash = src.indexOf('\\', start);
  for (;;) {
    if (noEnd) {
      if (noEnd.has(offset + unit)) return none();
      passed.push(offset + unit);
    }
    if (tilde >= 0 && tilde < unit) tilde = src.indexOf('~', unit);
    if (backslash >= 0 && backslash < unit) backslash = src.indexOf('\\', unit);
    if (backslash >= 0 && (tilde < 0 || backslash < tilde)) {
      // An escape is one unit of two characters, and it may end the text; one without a
      // character after it ends the search, since the text cannot go past it.
      const escaped = src[backslash + 1];
      if (escaped === undefined || LINE_TERMINATOR.test(escaped)) return none();
      if (closesAt(src, backslash + 2, delimiter)) return backslash + 2;
      unit = backslash + 2;
    } else if (tilde >= 0) {
      // The character before this ~ ends the text if it is a unit of its own (it comes after
      // `unit`, so it is neither a ~ nor part of an escape) and not a space.
      if (tilde > unit && !isSpace(src, tilde - 1) && closesAt(src, tilde, delimiter)) return tilde;
      unit = tilde + 1;
    } else {
      return none();
    }
  }
}

class ScannedStrikethroughRule extends RegExp {
  exec(src) {
    const end = strikethroughEnd(src);
    if (end < 0) return null;
    const delimiter = src[1] === '~' ? '~~' : '~';
    const text = src.slice(delimiter.length, end);
    return Object.assign([src.slice(0, end + delimiter.length), delimiter, text], { index: 0, input: src });
  }
}

const BLOCK_SCANS = [
  ['paragraph', (source) => partOf(source, ...PARAGRAPH_SHAPE) !== null, ScannedParagraphRule],
  ['blockquote', (source) => partOf(source, ...QUOTE_SHAPE) !== null, ScannedQuoteRule],
  ['lheading', (source) => partOf(source, ...HEADING_SHAPE) !== null, ScannedHeadingRule],
];
const INLINE_SCANS = [['del', (source) => source === STRIKETHROUGH_SOURCE, ScannedStrikethroughRule]];

function replaceRules(flavours, scans) {
  for (const rules of Object.values(flavours)) {
    for (const [name, hasShape, Scanned] of scans) {
      const rule = rules[name];
      if (rule instanceof RegExp && !(rule instanceof Scanned) && hasShape(rule.source)) {
        rules[name] = new Scanned(rule.source, rule.flags);
      }
    }
  }
}

// Replaces those rules, in every flavour of marked's rules (shared by all its renderers), with the
// loops above, where a rule has the shape they read. Calling it again changes nothing.
export function scanRules(marked) {
  replaceRules(marked.Lexer.rules.block, BLOCK_SCANS);
  replaceRules(marked.Lexer.rules.inline, INLINE_SCANS);
  followInlineTexts(marked.Lexer);
}
