// marked looks for the end of an emphasis (* or _) by scanning the rest of the text from each
// opening mark. Opening marks that are never closed, as in a paragraph of names such as _id and
// _name, or of notes marked *1, *2, each scan to the end of the text: a paragraph of 20 KB took
// 1.7 s to render, one of 80 KB 27 s, on the page's thread.
//
// marked's scan keeps a count: the opening run's marks, plus those of every run that can only
// open, less those of every run that can close; the emphasis ends where the count reaches zero.
// Here the runs of a text are read once, each as one that may close (it follows a character other
// than a space and, for _, comes before a space, a punctuation mark, a symbol or the end), one
// that surely only opens (it follows a space or an ASCII punctuation mark other than ~, and comes
// before a letter or a digit), or neither. Where even counting every run that may close as
// closing, and only the runs that surely open as opening, no run after the opening one brings the
// count to zero (less one, for the one mark marked skips inside a strong emphasis), marked's scan
// cannot end it either, and the opening is answered at once as not an emphasis. Otherwise marked
// scans as before.

const MAY_FOLLOW_A_CLOSING_UNDERSCORE = /^[\s\p{P}\p{S}]/u;
const LETTER_OR_DIGIT = /^[\p{L}\p{N}]/u;
// Spaces, and ASCII punctuation and symbols other than ~ (which GFM's rules count with letters).
const OPENS_AFTER = /[\s!-/:-@[-`{-}]/;

// The whole character at a position, the two halves of an emoji together.
function charAt(text, i) {
  return String.fromCodePoint(text.codePointAt(i));
}

// +1 for a run that may close, -1 for one that surely only opens, 0 for neither.
function runKind(text, start, end, mark) {
  if (start === 0) return 0;
  const before = text[start - 1];
  const after = end + 1 < text.length ? charAt(text, end + 1) : '';
  if (OPENS_AFTER.test(before) && LETTER_OR_DIGIT.test(after)) return -1;
  if (/\s/.test(before)) return 0;
  return mark === '*' || after === '' || MAY_FOLLOW_A_CLOSING_UNDERSCORE.test(after) ? 1 : 0;
}

// The runs of one mark in a text: where each begins, the count after it, and the highest count
// after any run from it on that may close.
function runsOf(text, mark) {
  const starts = [];
  const counts = [];
  const closing = [];
  let count = 0;
  for (let i = text.indexOf(mark); i >= 0; i = text.indexOf(mark, i)) {
    let end = i;
    while (text[end + 1] === mark) end++;
    const kind = runKind(text, i, end, mark);
    count += kind * (end - i + 1);
    starts.push(i);
    counts.push(count);
    closing.push(kind > 0);
    i = end + 1;
  }
  const bestFrom = new Array(starts.length + 1);
  bestFrom[starts.length] = -Infinity;
  for (let k = starts.length - 1; k >= 0; k--) {
    bestFrom[k] = closing[k] ? Math.max(bestFrom[k + 1], counts[k]) : bestFrom[k + 1];
  }
  return { starts, counts, bestFrom };
}

// The first run that begins at or after a position (their number if none does).
function firstRunFrom(runs, at) {
  let low = 0;
  let high = runs.starts.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (runs.starts[middle] < at) low = middle + 1;
    else high = middle;
  }
  return low;
}

// Per inline text (marked's masked copy, the same string for every mark of one text), its runs.
// The few texts met last are kept, the one being read among them while marked reads the
// emphases inside it.
const runsByText = new Map();
const TEXTS_KEPT = 8;

function runsIn(text) {
  let found = runsByText.get(text);
  if (found) {
    runsByText.delete(text);
  } else {
    found = { '*': runsOf(text, '*'), _: runsOf(text, '_') };
    if (runsByText.size >= TEXTS_KEPT) runsByText.delete(runsByText.keys().next().value);
  }
  runsByText.set(text, found);
  return found;
}

// A marked extension: answers "no emphasis here" for an opening mark that nothing after it can
// close, and leaves every other case to marked (false).
export const unclosedEmphasisScan = {
  tokenizer: {
    // marked reads the opening run in the text itself and searches its masked copy (code, links
    // and tags hidden) from the end of that run on, even where the run lies in a hidden part.
    emStrong(src, maskedSrc) {
      const mark = src[0];
      if (mark !== '*' && mark !== '_') return false;
      let opening = 1;
      while (src[opening] === mark) opening++;
      const from = maskedSrc.length - src.length + opening;
      const runs = runsIn(maskedSrc)[mark];
      const first = firstRunFrom(runs, from);
      const before = first > 0 ? runs.counts[first - 1] : 0;
      return runs.bestFrom[first] - before >= opening - 1 ? false : undefined;
    },
  },
};
