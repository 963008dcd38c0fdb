// What every view of the page shares: the toast, the status line, what a screen reader announces,
// the modal dialogs and where the focus goes, groups chosen with the arrow keys, the native
// question and error boxes, rendered Markdown, building elements, copying and exporting.
import {
  askQuestion, chooseSavePath, invoke, openUrl, showMessage, writeClipboard, writeClipboardHtml,
} from './core.js';
import { errorText, isBrowserLink } from './lib/text.js';
import { asWritten, createMarkdownRenderer } from './lib/markdown-options.js';

const TOAST_MS = 2800;
const TOAST_ERROR_MS = 6000;

export const $ = (id) => document.getElementById(id);

const toastBox = $('toast');
const statusLine = $('statusLine');
const liveStatus = $('liveStatus');
const liveAlert = $('liveAlert');
let toastTimer = 0;

// Spoken by a screen reader: politely, or at once when urgent (errors). Each message is a new
// line in its region, so a message that repeats the last one is still announced.
export function announce(message, urgent) {
  const line = document.createElement('div');
  line.textContent = message;
  (urgent ? liveAlert : liveStatus).replaceChildren(line);
}

export function toast(message, isError) {
  clearTimeout(toastTimer);
  toastBox.textContent = message;
  toastBox.classList.toggle('err', !!isError);
  toastBox.classList.remove('hidden');
  toastTimer = setTimeout(() => toastBox.classList.add('hidden'), isError ? TOAST_ERROR_MS : TOAST_MS);
  announce(message, isError);
}

// `spoken` false leaves the change unannounced: a ticker that counts seconds and characters
// would otherwise talk over everything else.
export function setStatus(message, tone, spoken = true) {
  statusLine.textContent = message;
  statusLine.className = tone ? `status ${tone}` : 'status';
  if (spoken) announce(message, tone === 'err');
}

// The dialogs, in page order: the open one that comes last is drawn on top. It holds the focus
// (Tab and Shift+Tab go round inside it), and the rest of the page is inert, out of reach of the
// keyboard, the pointer and a screen reader; the toast and the announcements stay live. A dialog
// gives the focus back to what had it when the dialog opened or, when that is gone, to the
// page's home (the text box).
const OVERLAYS = ['settingsOverlay', 'historyDetailOverlay', 'sendPreviewOverlay'];
const ALWAYS_LIVE = new Set(['toast', 'liveStatus', 'liveAlert']);
const openers = new Map();
const focusPanels = [];
let focusHome = null;

export function setFocusHome(element) {
  focusHome = element;
}

function topOverlay() {
  const id = OVERLAYS.findLast(isOpen);
  return id ? $(id) : null;
}

function applyModality() {
  const top = topOverlay();
  for (const child of document.body.children) {
    if (child.tagName === 'SCRIPT' || ALWAYS_LIVE.has(child.id)) continue;
    child.inert = !!top && child !== top;
  }
}

function isFocusable(element) {
  return !!element && element !== document.body && element.isConnected && !element.disabled
    && !element.closest('[inert]') && element.getClientRects().length > 0;
}

// The focus goes back to `element`, or home when that can no longer take it.
export function focusBack(element) {
  if (isFocusable(element)) element.focus();
  else if (focusHome) focusHome.focus();
}

// Opens a dialog and moves the focus into it: onto `focusTarget`, or onto the dialog box itself,
// which a screen reader then announces with its title.
export function openModal(id, focusTarget) {
  const overlay = $(id);
  if (overlay.classList.contains('hidden')) openers.set(id, document.activeElement);
  overlay.classList.remove('hidden');
  applyModality();
  if (topOverlay() === overlay) (focusTarget || overlay.querySelector('[role="dialog"]')).focus();
}

export function closeModal(id) {
  const overlay = $(id);
  if (overlay.classList.contains('hidden')) return;
  const hadFocus = overlay.contains(document.activeElement) || document.activeElement === document.body;
  overlay.classList.add('hidden');
  applyModality();
  const opener = openers.get(id);
  openers.delete(id);
  if (!hadFocus) return;
  const top = topOverlay();
  if (!top) focusBack(opener);
  else if (top.contains(opener) && isFocusable(opener)) opener.focus();
  else top.querySelector('[role="dialog"]').focus();
}

export function isOpen(id) {
  return !$(id).classList.contains('hidden');
}

// A panel that keeps the keyboard's focus going round inside it while it is shown and has it.
export function keepFocusIn(panel) {
  focusPanels.push(panel);
}

const TAB_STOPS = 'a[href], button, input, select, textarea, summary, [tabindex]';

function tabStops(scope) {
  return [...scope.querySelectorAll(TAB_STOPS)].filter((el) => el.tabIndex >= 0 && isFocusable(el));
}

// WebKitGTK reports Shift+Tab (GTK's ISO_Left_Tab) with the key "Unidentified"; its code is "Tab".
function onTabKey(event) {
  if ((event.key !== 'Tab' && event.code !== 'Tab') || event.ctrlKey || event.altKey || event.metaKey) return;
  const top = topOverlay();
  const at = document.activeElement;
  const scope = top ? top.querySelector('[role="dialog"]')
    : focusPanels.find((panel) => !panel.classList.contains('hidden') && panel.contains(at));
  if (!scope) return;
  const stops = tabStops(scope);
  const first = stops[0];
  const last = stops[stops.length - 1];
  let next = null;
  if (!first) next = scope;
  else if (!scope.contains(at) || at === scope) next = event.shiftKey ? last : first;
  else if (event.shiftKey && at === first) next = last;
  else if (!event.shiftKey && at === last) next = first;
  if (!next) return;
  event.preventDefault();
  next.focus();
}

// One item of a group is the chosen one (tabs, a segmented choice, a list to pick from): it
// carries the state (`aria-selected` or `aria-checked`) and is the group's one stop for Tab.
export function markChosen(items, chosen, state) {
  for (const item of items) {
    item.setAttribute(state, String(item === chosen));
    item.tabIndex = item === chosen ? 0 : -1;
  }
}

// The arrow keys, Home and End move through the items of a group and choose the one reached, as
// a click on it does; the focus follows, also when choosing draws the group again.
export function chooseWithArrows(group, selector) {
  group.addEventListener('keydown', (event) => {
    const items = [...group.querySelectorAll(selector)];
    const at = items.indexOf(event.target);
    if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const moves = {
      ArrowLeft: at - 1, ArrowUp: at - 1, ArrowRight: at + 1, ArrowDown: at + 1, Home: 0, End: items.length - 1,
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const next = (moves[event.key] + items.length) % items.length;
    items[next].click();
    const reached = group.querySelectorAll(selector)[next];
    if (reached) reached.focus();
  });
}

// The close buttons of every dialog ([data-close] names the dialog), a click on the backdrop of
// the two dialogs that only show things, and Tab inside dialogs and panels.
export function wireModals() {
  document.addEventListener('keydown', onTabKey);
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

// marked and DOMPurify come with the first thing rendered (a preview, a history entry, a print, a
// formatted copy or export), not with the page: a session that writes, runs and copies Markdown
// never needs them, and loaded they take about 3 MB of the page's process.
const MARKDOWN_SCRIPTS = ['vendor/marked.min.js', 'vendor/purify.min.js'];
let markdownRenderer = null;
let markdownLoading = null;

export function markdownLoaded() {
  return markdownRenderer !== null;
}

// Resolves once the Markdown renderer and its sanitiser can be used.
export function loadMarkdown() {
  markdownLoading ??= Promise.all(MARKDOWN_SCRIPTS.map(loadScript)).then(() => {
    markdownRenderer = createMarkdownRenderer(window.marked);
  }, (err) => {
    markdownLoading = null;
    throw err;
  });
  return markdownLoading;
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} not loaded`));
    document.head.append(script);
  });
}

// Only after loadMarkdown has resolved.
export function renderMarkdown(text) {
  if (!text) return '';
  return sanitizeRendered(renderedOrAsWritten(String(text)));
}

function renderedOrAsWritten(text) {
  try {
    return markdownRenderer.parse(text);
  } catch (_) {
    return asWritten(text);
  }
}

// Markdown rendered elsewhere (the worker below) goes through the same sanitiser. Only after
// loadMarkdown has resolved.
function sanitizeRendered(html) {
  return window.DOMPurify.sanitize(html, SANITIZER_OPTIONS);
}

// From this length on, a whole text is rendered by a worker (lib/markdown-worker.js), so that
// marked does not hold the page's thread, and put in place a part at a time; a shorter text is
// rendered at once.
export const WORKER_RENDER_CHARS = 50000;

// The worker rendering long texts, started the first time one is needed, and its jobs waiting:
// id → resolve.
let markdownWorker = null;
const workerJobs = new Map();
let nextWorkerJob = 0;

// The text rendered by the worker in parts, for appendRenderedParts (which sanitises them);
// rendered here instead, as one part, when the worker cannot be started or fails. Only after
// loadMarkdown has resolved.
export async function renderOffThread(text) {
  const parts = await workerRender(text);
  return parts ?? [renderedOrAsWritten(text)];
}

// How long the page's thread works on one task of a long render before it lets the window take a
// key press and draw a frame.
export const FRAME_BUDGET_MS = 8;

// Sanitises the parts of a long text and appends them to `pane`, a part or two per frame, each in
// a box that is neither laid out nor painted while out of sight: at once, sanitising a 400 KB
// reply and working out the style of all it holds held the page's thread, and the key presses
// waiting for it, for seconds. Resolves with true once the last part is in place, or with false
// (adding no more) once `wanted()` is false.
export function appendRenderedParts(pane, parts, wanted) {
  return new Promise((resolve) => {
    let next = 0;
    const step = () => {
      if (!wanted()) {
        resolve(false);
        return;
      }
      const started = performance.now();
      do {
        const box = document.createElement('div');
        box.className = 'md-part';
        box.innerHTML = sanitizeRendered(parts[next++]);
        pane.append(box);
      } while (next < parts.length && performance.now() - started < FRAME_BUDGET_MS);
      if (next < parts.length) requestAnimationFrame(step);
      else resolve(true);
    };
    step();
  });
}

function workerRender(text) {
  if (!markdownWorker) {
    try {
      markdownWorker = new Worker('lib/markdown-worker.js', { type: 'module' });
    } catch (_) {
      return Promise.resolve(null);
    }
    markdownWorker.onmessage = ({ data }) => {
      workerJobs.get(data.id)?.(data.parts);
      workerJobs.delete(data.id);
    };
    // A worker that fails to load or dies answers none of its jobs: they are rendered here, and
    // the next long text starts another worker.
    markdownWorker.onerror = () => {
      markdownWorker = null;
      for (const resolve of workerJobs.values()) resolve(null);
      workerJobs.clear();
    };
  }
  const id = ++nextWorkerJob;
  return new Promise((resolve) => {
    workerJobs.set(id, resolve);
    markdownWorker.postMessage({ id, text });
  });
}

// Calls step for each item, one task after another: once a task has worked FRAME_BUDGET_MS, the
// rest waits for the next, so that the window takes key presses and draws in between.
export async function eachInSteps(items, step) {
  let started = performance.now();
  for (const item of items) {
    if (performance.now() - started >= FRAME_BUDGET_MS) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      started = performance.now();
    }
    step(item);
  }
}

// The sanitised HTML of a whole text, in parts that each hold whole blocks. A long text is
// rendered by the worker and sanitised a part at a time (eachInSteps); rendered and sanitised
// at once, 400 KB held the window for over a second. Only after loadMarkdown has resolved.
async function sanitizedParts(text) {
  if (text.length < WORKER_RENDER_CHARS) return [renderMarkdown(text)];
  const parts = [];
  await eachInSteps(await renderOffThread(text), (part) => parts.push(sanitizeRendered(part)));
  return parts;
}

// The sanitised HTML of a whole text, for a document of its own (the print). Only after
// loadMarkdown has resolved.
export async function renderMarkdownWhole(text) {
  return (await sanitizedParts(text)).join('');
}

// The rendered document for other programs (lib/html-output.js writes it out, through
// eachInSteps): the sanitised rendering parsed into an inert template, where nothing loads or
// runs and the page's policy is not involved, a part at a time; and the text of its first
// level-one heading. Only after loadMarkdown has resolved.
export async function renderedDocument(text) {
  const template = document.createElement('template');
  await eachInSteps(await sanitizedParts(text), (part) => {
    const parsed = document.createElement('template');
    parsed.innerHTML = part;
    template.content.append(parsed.content);
  });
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
