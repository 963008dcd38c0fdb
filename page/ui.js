// What every view of the page shares: the toast, the status line, the modal dialogs, the native
// question and error boxes, rendered Markdown, building elements, copying and exporting.
import {
  askQuestion, chooseSavePath, invoke, openUrl, showMessage, writeClipboard, writeClipboardHtml,
} from './core.js';
import { errorText, isBrowserLink } from './lib/text.js';

const TOAST_MS = 2800;
const TOAST_ERROR_MS = 6000;

export const $ = (id) => document.getElementById(id);

const toastBox = $('toast');
const statusLine = $('statusLine');
let toastTimer = 0;

export function toast(message, isError) {
  clearTimeout(toastTimer);
  toastBox.textContent = message;
  toastBox.classList.toggle('err', !!isError);
  toastBox.classList.remove('hidden');
  toastTimer = setTimeout(() => toastBox.classList.add('hidden'), isError ? TOAST_ERROR_MS : TOAST_MS);
}

export function setStatus(message, tone) {
  statusLine.textContent = message;
  statusLine.className = tone ? `status ${tone}` : 'status';
}

export function openModal(id) {
  $(id).classList.remove('hidden');
}

export function closeModal(id) {
  $(id).classList.add('hidden');
}

export function isOpen(id) {
  return !$(id).classList.contains('hidden');
}

// The close buttons of every dialog ([data-close] names the dialog), and a click on the backdrop
// of the two dialogs that only show things.
export function wireModals() {
  document.querySelectorAll('[data-close]').forEach((control) => {
    control.addEventListener('click', () => closeModal(control.dataset.close));
  });
  ['historyDetailOverlay', 'sendPreviewOverlay'].forEach((id) => {
    $(id).addEventListener('mousedown', (event) => {
      if (event.target === event.currentTarget) closeModal(id);
    });
  });
}

export async function confirmBox(message) {
  try {
    return !!(await askQuestion(message, { title: 'Norvex', kind: 'warning' }));
  } catch (_) {
    return window.confirm(message);
  }
}

export async function errorBox(message) {
  try {
    await showMessage(message, { title: 'Norvex', kind: 'error' });
  } catch (_) {
    toast(message, true);
  }
}

// Rendered Markdown carries document content only. A style, a form control, an id, a name or
// a class of the reply would meet the page's own (its style sheet, its look-ups by id, its
// dialogs), so none is kept; a popover would be drawn above the app. The box that shows the
// result also clips whatever it holds (style.css), and its clicks never navigate
// (onRenderedClick). Every rendered view goes through this one configuration.
const SANITIZER_OPTIONS = Object.freeze({
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea',
    'datalist', 'output', 'label', 'fieldset', 'legend'],
  FORBID_ATTR: ['style', 'id', 'name', 'class', 'popover', 'popovertarget',
    'popovertargetaction', 'command', 'commandfor'],
});

// Task list items keep their state as a mark, since check boxes are not kept.
const markdownRenderer = new window.marked.Marked({
  gfm: true,
  breaks: false,
  async: false,
  renderer: { checkbox: ({ checked }) => (checked ? '☑' : '☐') },
});

export function renderMarkdown(text) {
  if (!text) return '';
  return window.DOMPurify.sanitize(markdownRenderer.parse(String(text)), SANITIZER_OPTIONS);
}

// The rendered document for other programs (lib/html-output.js writes it out): the sanitised
// rendering parsed into an inert template, where nothing loads or runs and the page's policy
// is not involved; and the text of its first level-one heading.
export function renderedDocument(text) {
  const template = document.createElement('template');
  template.innerHTML = renderMarkdown(text);
  const heading = template.content.querySelector('h1');
  return { nodes: template.content.childNodes, heading: heading ? heading.textContent : '' };
}

// Every view that shows rendered Markdown: its clicks go through onRenderedClick.
export function guardRenderedView(view) {
  view.addEventListener('click', onRenderedClick);
}

const XLINK = 'http://www.w3.org/1999/xlink';

// The address a click on `target` would follow inside a rendered view, or null: every element
// that navigates when clicked carries it in href (HTML links and image-map areas, SVG and
// MathML elements) or, in SVG, in xlink:href.
function followedAddress(target, view) {
  for (let node = target; node && node !== view; node = node.parentElement) {
    const address = node.getAttribute('href') ?? node.getAttributeNS(XLINK, 'href');
    if (address !== null) return address;
  }
  return null;
}

// A click in a rendered view never navigates the page: an http or https address goes to the
// opener, any other (relative, fragment, mailto…) does nothing. A fragment cannot scroll the
// reply: the reply keeps no ids, and the page's own ids are not its to reach.
function onRenderedClick(event) {
  const view = event.currentTarget;
  const address = event.target instanceof Element ? followedAddress(event.target, view) : null;
  if (address === null) return;
  event.preventDefault();
  if (isBrowserLink(address)) openUrl(address).catch(() => {});
}

export function make(tag, props, children) {
  const node = document.createElement(tag);
  Object.assign(node, props || {});
  if (children) node.append(...children);
  return node;
}

export function uid() {
  if (window.crypto && typeof window.crypto.randomUUID === 'function') {
    return window.crypto.randomUUID();
  }
  return Math.random().toString(36).slice(2) + Math.random().toString(36).slice(2);
}

async function copyWith(write, successMessage) {
  try {
    await write();
    toast(successMessage);
  } catch (err) {
    toast(`Copia non riuscita: ${errorText(err)}`, true);
  }
}

export function copyText(text, successMessage) {
  return copyWith(() => writeClipboard(text), successMessage);
}

// A formatted document: HTML with its plain text, for programs that paste either.
export function copyFormatted(html, text, successMessage) {
  return copyWith(() => writeClipboardHtml(html, text), successMessage);
}

const TEXT_FILTERS = Object.freeze([
  { name: 'Markdown', extensions: ['md'] },
  { name: 'Testo semplice', extensions: ['txt'] },
]);
export const HTML_FILTERS = Object.freeze([{ name: 'HTML', extensions: ['html'] }]);

export async function exportTextToFile(content, fileName, filters = TEXT_FILTERS) {
  try {
    const path = await chooseSavePath({ defaultPath: fileName, filters });
    if (!path) return;
    await invoke('export_text_file', { path, content });
    toast('Esportazione completata.');
  } catch (err) {
    errorBox(`Errore nell'esportazione: ${errorText(err)}`);
  }
}
