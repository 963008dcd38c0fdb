// marked finds a strikethrough with one pattern, tried at every ~ of a paragraph: the shortest
// text after the opening ~ or ~~ that ends, just before the same run, in a character other than a
// space or a ~ (or in an escaped character), and is not followed by one more ~. Its text is a
// lazy run of "an escaped character or anything but a backslash", which JavaScriptCore leaves to
// its interpreter: from a ~ that nothing closes, as in "circa ~10 persone, ~20 euro", the pattern
// walks the rest of the paragraph slowly enough that a note of 20 KB took 11 s to render, on the
// page's thread (Node: under 0.1 s).
//
// The same search is written here as a loop, which the engine compiles. It jumps from one ~ or
// backslash to the next: between them every character is a unit of the text by itself. It gives
// the match marked's pattern gives, the same text and the same end.

// What `.` does not match (without the s flag): an escape cannot take one of these.
const LINE_TERMINATOR = /[\n\r\u2028\u2029]/;

// Whether the character at `at` is one that \s matches; most are printable ASCII, known at once.
function isSpace(src, at) {
  const code = src.charCodeAt(at);
  return code > 32 && code < 127 ? false : /\s/.test(src[at]);
}

// Whether a run of `delimiter` starts at `at` and is not followed by one more ~.
function closesAt(src, at, delimiter) {
  return src.startsWith(delimiter, at) && src[at + delimiter.length] !== '~';
}

// The end of the strikethrough that opens `src` (the position of its closing run), or -1.
export function strikethroughEnd(src) {
  if (src[0] !== '~') return -1;
  const delimiter = src[1] === '~' ? '~~' : '~';
  const start = delimiter.length;
  // A ~~ that does not open a strikethrough does not open one as a single ~ either: its text
  // would begin with the second ~.
  if (start >= src.length || src[start] === '~' || isSpace(src, start)) return -1;
  let unit = start; // where the next unit of the text begins
  let tilde = src.indexOf('~', start);
  let backslash = src.indexOf('\\', start);
  for (;;) {
    if (tilde >= 0 && tilde < unit) tilde = src.indexOf('~', unit);
    if (backslash >= 0 && backslash < unit) backslash = src.indexOf('\\', unit);
    if (backslash >= 0 && (tilde < 0 || backslash < tilde)) {
      // An escape is one unit of two characters, and it may end the text; one without a
      // character after it ends the search, since the text cannot go past it.
      const escaped = src[backslash + 1];
      if (escaped === undefined || LINE_TERMINATOR.test(escaped)) return -1;
      if (closesAt(src, backslash + 2, delimiter)) return backslash + 2;
      unit = backslash + 2;
    } else if (tilde >= 0) {
      // The character before this ~ ends the text if it is a unit of its own (it comes after
      // `unit`, so it is neither a ~ nor part of an escape) and not a space.
      if (tilde > unit && !isSpace(src, tilde - 1) && closesAt(src, tilde, delimiter)) return tilde;
      unit = tilde + 1;
    } else {
      return -1;
    }
  }
}

// A marked extension: the strikethrough tokenizer as the loop above. Without GFM, marked has no
// strikethrough and its own tokenizer answers.
export const strikethroughScan = {
  tokenizer: {
    del(src) {
      if (!this.options.gfm) return false;
      const end = strikethroughEnd(src);
      if (end < 0) return undefined;
      const start = src[1] === '~' ? 2 : 1;
      const text = src.slice(start, end);
      return { type: 'del', raw: src.slice(0, end + start), text, tokens: this.lexer.inlineTokens(text) };
    },
  },
};
