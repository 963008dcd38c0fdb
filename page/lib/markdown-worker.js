// Renders a long text's Markdown to HTML away from the page's thread, where marked would hold key
// presses for seconds with a megabyte. The HTML it answers is not yet safe to show: the page
// sanitises it (DOMPurify needs the page's document). Message in: {id, text}; out: {id, html},
// html null when rendering failed.
import '../vendor/marked.min.js';
import { createMarkdownRenderer } from './markdown-options.js';

const renderer = createMarkdownRenderer(globalThis.marked);

globalThis.onmessage = ({ data }) => {
  let html = null;
  try {
    html = renderer.parse(String(data.text));
  } catch (_) {
    // The page renders it itself.
  }
  globalThis.postMessage({ id: data.id, html });
};
