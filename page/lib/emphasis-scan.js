// marked looks for the end of an emphasis (* or _) by scanning the rest of the text from each
// opening mark. Opening marks that are never closed, as in a paragraph of names such as _id and
// _name, or of notes marked *1, *2, each scan to the end of the text: a paragraph of 20 KB took
// 1.7 s to render, one of 80 KB 27 s, on the page's thread. The end of an emphasis is a mark that
// follows a character that is neither a space nor the same mark; where no such mark comes after
// the opening one, marked's own scan can find none either, and the opening is answered at once
// as not an emphasis. Where one does come, marked scans as before.

// Per inline text (marked's masked copy, the same string for every mark of one text): where the
// last mark of each kind that could close an emphasis stands. The few texts met last are kept,
// the one being read among them while marked reads the emphases inside it.
const lastClosersByText = new Map();
const TEXTS_KEPT = 8;

function lastPossibleCloser(text, mark) {
  for (let i = text.length - 1; i > 0; i--) {
    if (text[i] === mark) {
      const before = text[i - 1];
      if (before !== mark && !/\s/.test(before)) return i;
    }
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
