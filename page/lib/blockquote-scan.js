// marked finds where a quote ends with one pattern: lines that begin with >, each with the lines
// after it that continue its paragraph (a line that is not empty and starts no other block). The
// pattern repeats a group that holds a repeated group, which JavaScriptCore leaves to its
// interpreter, and marked matches it again against the rest of the quote for every quote nested
// in it that a line without > continues, as e-mail threads are written ("> > > a", "> > b",
// "> c", "d"): 20 KB of such a thread took 12 s to render, on the page's thread (Node: 0.2 s).
//
// The same search is written here as a loop over the lines, which the engine compiles; only the
// test for a line that starts another block stays a pattern, marked's own, which it compiles.
// The quote's extent is the one marked's pattern matches; marked reads nothing else of the match.

// The pattern's shape around the test for a line that starts another block. A marked whose
// pattern has another shape keeps its own.
const BEFORE_INTERRUPTION = '^( {0,3}> ?(([^\\n]+(?:\\n(?!';
const AFTER_INTERRUPTION = ')[^\\n]+)*)|[^\\n]*)(?:\\n|$))+';
const QUOTE_MARK = / {0,3}> ?/y;

export function interruptionOf(source) {
  if (!source.startsWith(BEFORE_INTERRUPTION) || !source.endsWith(AFTER_INTERRUPTION)) return null;
  return source.slice(BEFORE_INTERRUPTION.length, -AFTER_INTERRUPTION.length);
}

function lineEnd(src, from) {
  const end = src.indexOf('\n', from);
  return end < 0 ? src.length : end;
}

// Where the quote that opens `src` ends (after the line feed of its last line), or -1.
function quoteEnd(src, interruption) {
  let at = 0;
  let quoted = false;
  for (;;) {
    QUOTE_MARK.lastIndex = at;
    if (!QUOTE_MARK.test(src)) break;
    quoted = true;
    let end = QUOTE_MARK.lastIndex;
    if (end < src.length && src[end] !== '\n') {
      end = lineEnd(src, end);
      // The paragraph goes on with each next line that holds something and starts no block.
      while (end + 1 < src.length && src[end + 1] !== '\n') {
        interruption.lastIndex = end + 1;
        if (interruption.test(src)) break;
        end = lineEnd(src, end + 1);
      }
    }
    if (end === src.length) return src.length;
    at = end + 1;
  }
  return quoted ? at : -1;
}

class ScannedQuoteRule extends RegExp {
  #interruption = null;

  exec(src) {
    this.#interruption ??= new RegExp(interruptionOf(this.source), 'y');
    const end = quoteEnd(src, this.#interruption);
    if (end < 0) return null;
    return Object.assign([src.slice(0, end)], { index: 0, input: src });
  }
}

// Replaces the quote rule of every flavour of marked's block rules (shared by all its renderers)
// with the loop above, where the rule has the shape it reads. Calling it again changes nothing.
export function scanQuotes(marked) {
  for (const rules of Object.values(marked.Lexer.rules.block)) {
    const rule = rules.blockquote;
    if (rule instanceof RegExp && !(rule instanceof ScannedQuoteRule) && interruptionOf(rule.source) !== null) {
      rules.blockquote = new ScannedQuoteRule(rule.source, rule.flags);
    }
  }
}
