// What every view of the page shares: the toast, the status line, the modal dialogs, the native
// question and error boxes, rendered Markdown, building elements, copying and exporting.
import {
  askQuestion, chooseSavePath, invoke, openUrl, showMessage, writeClipboard,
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

export function renderMarkdown(text) {
  if (!text) return '';
  const html = window.marked.parse(String(text), { gfm: true, breaks: false, async: false });
  return window.DOMPurify.sanitize(html);
}

// A view showing rendered Markdown never navigates the page: links go through the opener rule,
// and a form that the sanitiser lets through (it keeps form elements) submits nowhere.
export function guardRenderedView(view) {
  view.addEventListener('click', onRenderedLinkClick);
  view.addEventListener('submit', (event) => event.preventDefault());
}

function onRenderedLinkClick(event) {
  const link = event.target instanceof Element ? event.target.closest('a') : null;
  if (!link) return;
  event.preventDefault();
  const href = link.getAttribute('href');
  if (isBrowserLink(href)) openUrl(href).catch(() => {});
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

export async function copyText(text, successMessage) {
  try {
    await writeClipboard(text);
    toast(successMessage);
  } catch (err) {
    toast(`Copia non riuscita: ${errorText(err)}`, true);
  }
}

export async function exportTextToFile(content, fileName) {
  try {
    const path = await chooseSavePath({
      defaultPath: fileName,
      filters: [
        { name: 'Markdown', extensions: ['md'] },
        { name: 'Testo semplice', extensions: ['txt'] },
      ],
    });
    if (!path) return;
    await invoke('export_text_file', { path, content });
    toast('Esportazione completata.');
  } catch (err) {
    errorBox(`Errore nell'esportazione: ${errorText(err)}`);
  }
}
