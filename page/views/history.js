// The history panel (search, cards drawn a chunk at a time, export of everything, clearing) and
// the dialog of one entry (its texts, export, copy, loading it into the editor).
import { store } from '../store.js';
import {
  $, WORKER_RENDER_CHARS, appendRenderedParts, closeModal, confirmBox, copyText, exportTextToFile, focusBack,
  guardRenderedView, isOpen, keepFocusIn, loadMarkdown, openModal, renderMarkdown, renderOffThread, toast,
} from '../ui.js';
import { refreshView, setOutputText, updateOutputCounter } from './output.js';
import { setLastRun } from './result.js';
import { chooseCategoryOf, setInputText } from './source.js';
import { draftChanged } from './draft.js';
import {
  exportAllContent, formatEntryAsMarkdown, fullDate, historyExportName, historySearch, shortDate,
} from '../lib/history.js';
import { providerNameIn, shortName } from '../lib/providers.js';
import { UNTITLED, errorText, escapeHtml, slugify } from '../lib/text.js';

const HISTORY_CHUNK = 40;

const panel = $('historyPanel');
const toggleButton = $('toggleHistory');
const search = $('historySearch');
const list = $('historyList');
const detailOutput = $('detailOutput');

const findEntries = historySearch();
// The entries matching the search, the number of their cards drawn, and the watcher of the end of
// the drawn cards.
let rows = [];
let shown = 0;
let endObserver = null;
// The entry shown in the dialog.
let viewedEntry = null;
// Counts the openings of an entry's dialog: a reply rendered off the thread is shown only if its
// dialog has not been opened again since.
let detailOpenings = 0;
// What had the focus when the panel was shown: it gets it back when the panel hides.
let panelOpener = null;

export function mountHistory() {
  store.watch(['history'], renderHistory);
  toggleButton.addEventListener('click', () => toggleHistory());
  keepFocusIn(panel);
  $('closeHistory').addEventListener('click', () => toggleHistory(false));
  search.addEventListener('input', renderHistory);
  list.addEventListener('click', onHistoryListClick);
  $('exportAllHistory').addEventListener('click', exportAllHistory);
  $('clearHistory').addEventListener('click', clearHistory);
  $('exportSingleEntry').addEventListener('click', exportSingleEntry);
  $('copyDetailOutput').addEventListener('click', copyDetailOutput);
  $('loadDetailIntoEditor').addEventListener('click', loadDetailIntoEditor);
  guardRenderedView(detailOutput);
}

export function isHistoryShown() {
  return !panel.classList.contains('hidden');
}

export function toggleHistory(want) {
  const wasShown = isHistoryShown();
  const show = want === undefined ? !wasShown : !!want;
  const hadFocus = panel.contains(document.activeElement);
  if (show && !wasShown) panelOpener = document.activeElement;
  panel.classList.toggle('hidden', !show);
  toggleButton.setAttribute('aria-expanded', String(show));
  if (show) search.focus();
  else if (hadFocus) focusBack(panelOpener);
}

// Long histories are drawn a chunk at a time: the next chunk is added when the end of the
// drawn cards scrolls into view.
export function renderHistory() {
  const query = search.value.trim().toLowerCase();
  rows = findEntries(store.history, query, store.catalog);
  shown = 0;
  list.scrollTop = 0;
  if (rows.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'empty';
    empty.textContent = emptyListText(query);
    list.replaceChildren(empty);
    return;
  }
  list.textContent = '';
  appendHistoryChunk();
}

function emptyListText(query) {
  if (!store.historyLoaded) return 'Caricamento dello storico…';
  return query ? 'Nessun risultato.' : 'Lo storico è vuoto.';
}

function appendHistoryChunk() {
  const from = shown;
  const to = Math.min(rows.length, from + HISTORY_CHUNK);
  let html = '';
  for (let i = from; i < to; i++) {
    const e = rows[i];
    html += `<div class="history-item" data-index="${i}">`
      + `<button type="button" class="h-title">${escapeHtml(e.title)}</button>`
      + `<div class="h-meta"><span>${escapeHtml(e.category || '—')} · `
      + `${escapeHtml(shortName(providerNameIn(store.catalog, e.provider)))}</span>`
      + `<span>${escapeHtml(shortDate(e.created_at))}</span></div>`
      + '<button type="button" class="h-delete" title="Elimina" aria-label="Elimina">✕</button></div>';
  }
  const old = list.querySelector('.history-more');
  if (old) old.remove();
  list.insertAdjacentHTML('beforeend', html);
  shown = to;
  if (to < rows.length) {
    const more = document.createElement('div');
    more.className = 'history-more';
    list.append(more);
    observeHistoryEnd(more);
  }
}

function observeHistoryEnd(marker) {
  if (!endObserver) {
    endObserver = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) {
        endObserver.disconnect();
        appendHistoryChunk();
      }
    }, { root: list, rootMargin: '400px' });
  }
  endObserver.disconnect();
  endObserver.observe(marker);
}

async function onHistoryListClick(event) {
  const card = event.target.closest('.history-item');
  if (!card) return;
  const entry = rows[Number(card.dataset.index)];
  if (!entry) return;
  if (event.target.closest('.h-delete')) {
    event.stopPropagation();
    if (!(await confirmBox('Eliminare questa voce dallo storico?'))) return;
    const at = Number(card.dataset.index);
    try {
      await store.deleteHistoryEntry(entry.id);
    } catch (err) {
      toast(errorText(err), true);
    }
    focusCardNear(at);
    return;
  }
  openHistoryDetail(entry);
}

// After a delete the focus goes to the card now at that place, the one before it, or the search box.
function focusCardNear(index) {
  if (!isHistoryShown() || panel.contains(document.activeElement)) return;
  const titles = list.querySelectorAll('.h-title');
  (titles[Math.min(index, titles.length - 1)] || search).focus();
}

async function clearHistory() {
  if (store.history.length === 0) return;
  if (!(await confirmBox("Cancellare tutto lo storico? L'operazione non è reversibile."))) return;
  try {
    await store.clearHistory();
    toast('Storico svuotato.');
  } catch (err) {
    toast(errorText(err), true);
  }
}

function exportAllHistory() {
  if (store.history.length === 0) {
    toast('Lo storico è vuoto.', true);
    return;
  }
  exportTextToFile(exportAllContent(store.history, store.catalog), historyExportName(new Date()));
}

async function openHistoryDetail(entry) {
  viewedEntry = entry;
  await loadMarkdown();
  if (viewedEntry !== entry) return;
  $('detailTitle').textContent = entry.title || UNTITLED;
  const model = entry.model ? ` (${entry.model})` : '';
  $('detailMeta').textContent =
    `${entry.category || '—'} · ${providerNameIn(store.catalog, entry.provider)}${model} · ${fullDate(entry.created_at)}`;
  const input = $('detailInput');
  input.textContent = entry.sent_text || entry.input_text || '';
  showEntryOutput(entry);
  detailOutput.scrollTop = 0;
  input.scrollTop = 0;
  openModal('historyDetailOverlay');
}

// A long reply is rendered by the worker, while the dialog is already open, and put in place a
// part at a time: at once, a reply of 400 KB held the page's thread for two seconds. Only the
// latest opening's render is put in place (the same entry opened again must not show twice), and
// only while the dialog is open: an opening renders its reply anew.
function showEntryOutput(entry) {
  const opening = ++detailOpenings;
  const current = () => opening === detailOpenings && isOpen('historyDetailOverlay');
  const text = entry.output_markdown || '';
  if (text.length < WORKER_RENDER_CHARS) {
    detailOutput.removeAttribute('aria-busy');
    detailOutput.innerHTML = renderMarkdown(text);
    return;
  }
  detailOutput.setAttribute('aria-busy', 'true');
  detailOutput.replaceChildren();
  renderOffThread(text)
    .then((parts) => current() && appendRenderedParts(detailOutput, parts, current))
    .then((complete) => {
      if (complete) detailOutput.removeAttribute('aria-busy');
    });
}

function exportSingleEntry() {
  const entry = viewedEntry;
  if (!entry) return;
  exportTextToFile(formatEntryAsMarkdown(entry, store.catalog) + '\n',
    slugify(entry.title).slice(0, 60) + '.md');
}

function copyDetailOutput() {
  const entry = viewedEntry;
  if (!entry) return;
  copyText(entry.output_markdown || '', 'Risposta copiata negli appunti.');
}

function loadDetailIntoEditor() {
  const entry = viewedEntry;
  if (!entry) return;
  setInputText(entry.input_text || '');
  setOutputText(entry.output_markdown || '');
  chooseCategoryOf(entry);
  setLastRun(null);
  updateOutputCounter();
  refreshView();
  draftChanged();
  closeModal('historyDetailOverlay');
  toggleHistory(false);
}
