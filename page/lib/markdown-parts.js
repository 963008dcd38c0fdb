// Where a Markdown text that is still growing can be cut, so that a preview renders what has
// arrived in parts, each once, instead of the whole text again with every fragment. A part ends
// after a blank line outside a fenced code block, where a block ends; a paragraph or list longer
// than a part is cut at the end of a line. Parts rendered one by one may differ from the whole
// text rendered at once (a list cut in two, a link whose definition comes later), so the preview
// of the finished text is always rendered whole.

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;

// The fence this line opens ('```', '~~~~'…), or null. A backquote fence's info text holds no
// backquote.
function openedFence(line) {
  const match = FENCE_OPEN.exec(line);
  if (!match) return null;
  if (match[1][0] === '`' && match[2].includes('`')) return null;
  return match[1];
}

function closesFence(line, fence) {
  const match = FENCE_CLOSE.exec(line);
  return !!match && match[1][0] === fence[0] && match[1].length >= fence.length;
}

// The end of the next part of `text` from `from` (a line start after a cut), or -1 when the text
// from there is still growing within one part. Only whole lines are taken. A part holds at most
// about `size` characters: the last blank line before that, or else the line that crosses it,
// ends it; a fenced block is never cut.
export function nextPartEnd(text, from, size) {
  let fence = null;
  let blankEnd = -1;
  let pos = from;
  while (true) {
    const end = text.indexOf('\n', pos);
    if (end < 0) return blankEnd;
    const line = text.slice(pos, end);
    pos = end + 1;
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      continue;
    }
    fence = openedFence(line);
    if (fence) continue;
    if (line.trim() === '') blankEnd = pos;
    if (pos - from >= size) return blankEnd > from ? blankEnd : pos;
  }
}
