// The rendered document as HTML for other programs: the formatted copy that a word processor, an
// online document or a mail client pastes, and the standalone .html export.
//
// Both write out the nodes of the sanitised rendering (renderedDocument in ui.js) again, keeping
// only what such a document needs: its elements with a short list of attributes, links, and
// images that are data inside the document. Nothing that would load from elsewhere is carried
// (a remote image becomes its alternative text), so neither the paste nor the opened file
// reaches the network. Styles are Norvex's own, from the fixed tables below; none comes from the
// reply, whose style attributes the sanitiser has already removed.
import { escapeHtml } from './text.js';

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

const VOID_ELEMENTS = new Set(['area', 'br', 'col', 'hr', 'img', 'wbr']);
// A parser drops one line feed right after these start tags, so one that belongs to the text is
// written twice.
const LEADING_BREAK_EATERS = new Set(['pre', 'textarea', 'listing']);
// Elements whose purpose is to load or draw something from elsewhere: left out with their content.
const LEFT_OUT = new Set(['audio', 'video', 'source', 'track', 'iframe', 'object', 'embed', 'svg', 'canvas']);

const COMMON_ATTRIBUTES = ['title', 'lang', 'dir'];
const ELEMENT_ATTRIBUTES = {
  a: ['href'],
  img: ['src', 'alt', 'width', 'height'],
  ol: ['start', 'reversed', 'type'],
  th: ['colspan', 'rowspan', 'align', 'scope'],
  td: ['colspan', 'rowspan', 'align'],
  col: ['span'],
  colgroup: ['span'],
  time: ['datetime'],
  details: ['open'],
};

const MONOSPACE = "font-family:'Courier New',Courier,monospace";
const HEADING = 'font-weight:bold;margin:0.8em 0 0.4em';

// The copy's look, written on each element, since word processors and mail clients drop style
// sheets. Neutral on purpose: black on white with greys, the reader's own fonts, no app colours.
export const INLINE_STYLES = Object.freeze({
  h1: `font-size:1.8em;${HEADING}`,
  h2: `font-size:1.45em;${HEADING}`,
  h3: `font-size:1.2em;${HEADING}`,
  h4: `font-size:1.05em;${HEADING}`,
  h5: `font-size:1em;${HEADING}`,
  h6: `font-size:0.9em;${HEADING}`,
  p: 'margin:0 0 0.8em',
  ul: 'margin:0 0 0.8em;padding-left:1.6em',
  ol: 'margin:0 0 0.8em;padding-left:1.6em',
  li: 'margin:0.2em 0',
  blockquote: 'margin:0 0 0.8em;padding:0 0 0 0.9em;border-left:3px solid #bbbbbb',
  pre: `margin:0 0 0.8em;padding:0.6em 0.8em;background:#f4f4f4;border:1px solid #dddddd;white-space:pre-wrap;${MONOSPACE}`,
  code: `${MONOSPACE};font-size:0.9em;background:#f4f4f4`,
  table: 'border-collapse:collapse;margin:0 0 0.8em',
  th: 'border:1px solid #999999;padding:4px 8px;font-weight:bold;background:#f4f4f4',
  td: 'border:1px solid #999999;padding:4px 8px;vertical-align:top',
  hr: 'border:none;border-top:1px solid #cccccc;margin:1em 0',
  img: 'max-width:100%',
});

// The export's own style sheet, for the screen and for print.
const EXPORT_STYLE_SHEET = `
body { margin: 0; padding: 2rem 1.25rem; background: #ffffff; color: #1b1b1b;
  font: 16px/1.6 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
article { max-width: 46rem; margin: 0 auto; }
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 1.4em 0 0.5em; }
h1, h2 { padding-bottom: 0.25em; border-bottom: 1px solid #dddddd; }
a { color: #0b57a8; }
code, pre { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: 0.9em; }
code { padding: 0.1em 0.3em; border-radius: 3px; background: #f2f2f2; }
pre { padding: 0.8em 1em; overflow-x: auto; border: 1px solid #dddddd; border-radius: 6px; background: #f6f6f6; }
pre code { padding: 0; background: none; font-size: 1em; }
blockquote { margin: 0 0 1em; padding: 0 1em; border-left: 3px solid #cccccc; color: #555555; }
table { margin: 0 0 1em; border-collapse: collapse; }
th, td { padding: 0.35em 0.7em; border: 1px solid #cccccc; vertical-align: top; }
th { background: #f4f4f4; }
img { max-width: 100%; }
hr { margin: 2em 0; border: none; border-top: 1px solid #dddddd; }
@media print {
  body { padding: 0; color: #000000; font-size: 11pt; }
  article { max-width: none; }
  a { color: inherit; }
  a[href^="http"]::after { content: " (" attr(href) ")"; font-size: 0.85em; }
  pre { white-space: pre-wrap; overflow: visible; }
  pre, blockquote, tr, img { break-inside: avoid; }
  h1, h2, h3, h4, h5, h6 { break-after: avoid; }
}
`;

const FALLBACK_TITLE = 'Norvex';

// An image carried only when it is data inside the document.
function isEmbeddedImage(source) {
  return /^data:image\//i.test(String(source || '').trim());
}

function keptAttributes(element, tag) {
  const allowed = ELEMENT_ATTRIBUTES[tag] || [];
  let out = '';
  for (const { name, value } of element.attributes) {
    if (COMMON_ATTRIBUTES.includes(name) || allowed.includes(name)) {
      out += ` ${name}="${escapeHtml(value)}"`;
    }
  }
  return out;
}

function writeNode(node, styles, out) {
  if (node.nodeType === TEXT_NODE) {
    out.push(escapeHtml(node.data));
    return;
  }
  if (node.nodeType !== ELEMENT_NODE) return;
  const tag = node.localName;
  if (LEFT_OUT.has(tag)) return;
  if (tag === 'img' && !isEmbeddedImage(node.getAttribute('src'))) {
    out.push(escapeHtml(node.getAttribute('alt') || ''));
    return;
  }
  const style = styles && styles[tag] ? ` style="${escapeHtml(styles[tag])}"` : '';
  out.push(`<${tag}${keptAttributes(node, tag)}${style}>`);
  if (VOID_ELEMENTS.has(tag)) return;
  const first = node.firstChild;
  if (LEADING_BREAK_EATERS.has(tag) && first && first.nodeType === TEXT_NODE && first.data.startsWith('\n')) {
    out.push('\n');
  }
  writeNodes(node.childNodes, styles, out);
  out.push(`</${tag}>`);
}

function writeNodes(nodes, styles, out) {
  for (const node of nodes) writeNode(node, styles, out);
}

// Calls write for each top-level node, all in one go. The page passes its own (eachInSteps in
// ui.js), which lets the window take key presses between the nodes of a long document.
function atOnce(nodes, write) {
  for (const node of nodes) write(node);
}

// The HTML of `nodes` (a rendered document's top-level nodes), each element with its style from
// `styles` when given; `each` goes through the top-level nodes.
export async function documentHtml(nodes, styles = null, each = atOnce) {
  const out = [];
  await each(nodes, (node) => writeNode(node, styles, out));
  return out.join('');
}

// The clipboard's text/html: the styled document, marked as UTF-8 for the programs that would
// otherwise take it for Latin-1.
export async function formattedCopy(nodes, each = atOnce) {
  return `<meta charset="utf-8">${await documentHtml(nodes, INLINE_STYLES, each)}`;
}

// The title of an exported document: its first level-one heading, else the product's name.
export function documentTitle(headingText) {
  const title = String(headingText || '').replace(/\s+/g, ' ').trim();
  return title || FALLBACK_TITLE;
}

// A standalone page: UTF-8, its title, the style sheet above, the document; nothing from elsewhere.
export async function standaloneHtml(nodes, headingText, each = atOnce) {
  return `<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="Norvex">
<title>${escapeHtml(documentTitle(headingText))}</title>
<style>${EXPORT_STYLE_SHEET}</style>
</head>
<body>
<article>
${await documentHtml(nodes, null, each)}
</article>
</body>
</html>
`;
}
