// Renders a long text's Markdown to HTML away from the page's thread, where marked would hold key
// presses for seconds with a megabyte. The HTML it answers is not yet safe to show: the page
// sanitises it (DOMPurify needs the page's document), a part at a time, so that neither that nor
// the layout holds the page's thread for long. Message in: {id, text}; out: {id, parts}, parts
// the HTML of consecutive parts of the text (a text marked cannot follow: the text as written).
import '../vendor/marked.min.js';
import { asWritten, createMarkdownRenderer } from './markdown-options.js';

// About this many characters of the text per part: a part takes about 10 ms to sanitise on a slow
// machine.
const PART_CHARS = 4096;

const renderer = createMarkdownRenderer(globalThis.marked);

globalThis.onmessage = ({ data }) => {
  const text = String(data.text);
  let parts;
  try {
    parts = renderParts(text);
  } catch (_) {
    // A text marked cannot follow fails the same way on the page: it is answered as written here
    // rather than rendered there again, on the page's thread.
    parts = [asWritten(text)];
  }
  globalThis.postMessage({ id: data.id, parts });
};

// The text's top-level blocks, rendered a group at a time: the same HTML as the whole text
// rendered at once, since links to definitions are resolved while the text is taken apart. Raw
// HTML may open an element in one block and close it in another, so a text with any is one part.
function renderParts(text) {
  const tokens = renderer.lexer(text);
  if (tokens.some((token) => token.type === 'html')) return [renderer.parser(tokens)];
  const parts = [];
  let group = [];
  let groupChars = 0;
  for (const token of tokens) {
    group.push(token);
    groupChars += token.raw.length;
    if (groupChars >= PART_CHARS) {
      parts.push(renderer.parser(group));
      group = [];
      groupChars = 0;
    }
  }
  if (group.length > 0 || parts.length === 0) parts.push(renderer.parser(group));
  return parts;
}
