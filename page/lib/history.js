// Pure helpers for the history: dates, order, search, and an entry written out as Markdown.
import { UNTITLED } from './text.js';
import { providerNameIn } from './providers.js';

// RFC 3339 with up to nine fraction digits; Date wants at most three.
function parseCreatedAt(value) {
  const t = Date.parse(String(value || '').replace(/(\.\d{3})\d+/, '$1'));
  return Number.isNaN(t) ? 0 : t;
}

// Made at the first date shown: a date format loads the locale data of the web view's ICU
// libraries, memory that a window with an empty history never needs.
let shortDateFormat = null;

export function shortDate(value) {
  const t = parseCreatedAt(value);
  if (!t || typeof Intl === 'undefined') return '';
  shortDateFormat ??= new Intl.DateTimeFormat('it-IT', { dateStyle: 'short', timeStyle: 'short' });
  return shortDateFormat.format(new Date(t));
}

export function fullDate(value) {
  const t = parseCreatedAt(value);
  return t ? new Date(t).toLocaleString('it-IT') : '';
}

export function historyExportName(now) {
  return `storico-norvex-${now.toISOString().slice(0, 10)}.md`;
}

export function formatEntryAsMarkdown(entry, catalog) {
  const model = entry.model ? ` (${entry.model})` : '';
  return [
    '# ' + (entry.title || UNTITLED),
    '',
    '**Categoria:** ' + (entry.category || '—') + '  ',
    '**AI:** ' + providerNameIn(catalog, entry.provider) + model + '  ',
    '**Data:** ' + fullDate(entry.created_at),
    '',
    '## Testo inviato',
    '',
    entry.sent_text || entry.input_text || '_(vuoto)_',
    '',
    '## Risposta ricevuta',
    '',
    entry.output_markdown || '_(vuoto)_',
  ].join('\n');
}

export function exportAllContent(history, catalog) {
  const ordered = sortHistory(history).slice().reverse();
  return ordered.map((e) => formatEntryAsMarkdown(e, catalog)).join('\n\n---\n\n') + '\n';
}

// Newest first; entries saved in the same instant keep their saving order reversed.
export function sortHistory(history) {
  return history
    .map((entry, index) => ({ entry, index, time: parseCreatedAt(entry.created_at) }))
    .sort((a, b) => b.time - a.time || b.index - a.index)
    .map((x) => x.entry);
}

function searchText(entry, catalog) {
  return [
    entry.title, entry.input_text, entry.output_markdown, entry.category,
    providerNameIn(catalog, entry.provider), entry.model,
  ].map((s) => String(s || '').toLowerCase()).join('\u0000');
}

export function filterHistory(history, query, catalog) {
  const q = String(query || '').trim().toLowerCase();
  const sorted = sortHistory(history);
  if (!q) return sorted;
  return sorted.filter((e) => searchText(e, catalog).includes(q));
}

// filterHistory for a search box: the order and the lowered texts are computed once per history
// list, so a keystroke only compares. `query` is already trimmed and lowered. The search texts are
// as large as the history itself: they are made for the first search of a history, not with
// every save while nobody searches.
export function historySearch() {
  let index = { source: null, sorted: [], haystacks: null };
  return (history, query, catalog) => {
    if (index.source !== history) index = { source: history, sorted: sortHistory(history), haystacks: null };
    if (!query) return index.sorted;
    index.haystacks ??= index.sorted.map((e) => searchText(e, catalog));
    const out = [];
    for (let i = 0; i < index.sorted.length; i++) {
      if (index.haystacks[i].includes(query)) out.push(index.sorted[i]);
    }
    return out;
  };
}
