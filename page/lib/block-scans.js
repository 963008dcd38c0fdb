// Three of marked's block rules repeat a group that holds a repeated group, which JavaScriptCore
// leaves to its interpreter, at a few microseconds a character, and each walks a whole paragraph
// or quote each time it is tried:
//
// - A paragraph, and a heading underlined with = or - (setext), tried first at the start of every
//   paragraph: they walk it to its end, the heading's pattern looking for the underline. They
//   were most of the time marked took here: plain lines in parts of 8 KB (as the preview of a
//   streaming reply renders them) took 20 ms a part, 140 times Node's time.
// - A quote: lines that begin with >, each with the lines after it that continue its paragraph.
//   marked matches it again against the rest of the quote for every quote nested in it that a
//   line without > continues, as e-mail threads are written ("> > > a", "> > b", "> c", "d"): 20
//   KB of such a thread took 7–8 s to render, on the page's thread (Node: 0.2 s).
//
// Each search is written here as a loop over the lines, which the engine compiles; only the tests
// for a line that starts another block stay patterns, marked's own. Each gives the match marked's
// pattern gives, in the groups marked reads. A marked whose rule has another shape keeps its own.

const QUOTE_MARK = / {0,3}> ?/y;
// A line's characters up to its line feed, or up to one that `.` does not match either (without
// the s flag), which a heading's text cannot hold.
const DOT_RUN = /[^\n\r\u2028\u2029]*/y;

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
    if (!/\s/.test(src[i])) return false;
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

const SCANS = [
  ['paragraph', PARAGRAPH_SHAPE, ScannedParagraphRule],
  ['blockquote', QUOTE_SHAPE, ScannedQuoteRule],
  ['lheading', HEADING_SHAPE, ScannedHeadingRule],
];

// Replaces those rules, in every flavour of marked's block rules (shared by all its renderers),
// with the loops above, where a rule has the shape they read. Calling it again changes nothing.
export function scanBlockRules(marked) {
  for (const rules of Object.values(marked.Lexer.rules.block)) {
    for (const [name, shape, Scanned] of SCANS) {
      const rule = rules[name];
      if (rule instanceof RegExp && !(rule instanceof Scanned) && partOf(rule.source, ...shape) !== null) {
        rules[name] = new Scanned(rule.source, rule.flags);
      }
    }
  }
}
