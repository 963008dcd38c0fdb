// marked looks for the end of an emphasis (* or _) by scanning the rest of the text from each
// opening mark. Opening marks that are never closed, as in a paragraph of names such as _id and
// _name, or of notes marked *1, *2, each scan to the end of the text: a paragraph of 20 KB took
// 1.7 s to render, one of 80 KB 27 s, on the page's thread. The end of an emphasis is a run of
// marks that follows a character other than a space (and, for _, comes before a space, a
// punctuation mark, a symbol or the end); where no such run comes after the opening mark, marked's
// own scan can find none either, and the opening is answered at once as not an emphasis. Where
// one does come, marked scans as before.

// Per inline text (marked's masked copy, the same string for every mark of one text): where the
// last mark of each kind that could close an emphasis stands. The few texts met last are kept,
// the one being read among them while marked reads the emphases inside it.
const lastClosersByText = new Map();
const TEXTS_KEPT = 8;

const SPACE_OR_PUNCTUATION = /^[\s\p{P}\p{S}]/u;

// The whole character at a position, the two halves of an emoji together.
function charAt(text, i) {
  return String.fromCodePoint(text.codePointAt(i));
}

// Where the last run of the mark that could close an emphasis begins, or -1: a run that follows a
// character other than a space; for _, one that is also followed by a space, a punctuation mark or
// symbol, or the end, since an underscore inside a word neither opens nor closes.
function lastPossibleCloser(text, mark) {
  for (let end = text.lastIndexOf(mark); end > 0; end = text.lastIndexOf(mark, end - 1)) {
    let start = end;
    while (start > 0 && text[start - 1] === mark) start--;
    const closes = start > 0 && !/\s/.test(text[start - 1])
      && (mark === '*' || end + 1 === text.length || SPACE_OR_PUNCTUATION.test(charAt(text, end + 1)));
    if (closes) return start;
    end = start;
  }
  return -1;
}

function lastClosers(text) {
  let found = lastClosersByText.get(text);
  if (found) {
    lastClosersByText.delete(text);
  } else {
    found = { '*': lastPossibleCloser(text, '*'), _: lastPossibleCloser(text, '_') };
    if (lastClosersByText.size >= TEXTS_KEPT) {
      lastClosersByText.delete(lastClosersByText.keys().next().value);
    }
  }
  lastClosersByText.set(text, found);
  return found;
}

// A marked extension: answers "no emphasis here" for an opening mark with no possible closing
// mark after it, and leaves every other case to marked (false).
export const unclosedEmphasisScan = {
  tokenizer: {
    emStrong(src, maskedSrc) {
      const mark = src[0];
      if (mark !== '*' && mark !== '_') return false;
      const at = maskedSrc.length - src.length;
      return lastClosers(maskedSrc)[mark] > at ? false : undefined;
    },
  },
};
