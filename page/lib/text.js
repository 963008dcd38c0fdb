// Pure text helpers of the page: counters, slugs, titles, file names and the cleaning of a reply.
// Nothing here touches the DOM or the core, so Node's test runner imports this file as it is.
import { withoutLeadingReasoning } from './reasoning.js';

export const UNTITLED = 'Senza titolo';

const INTRO_KEYWORDS = [
  'ecco', 'ho creato', 'ho generato', 'ho preparato', 'ho riorganizzato', 'ho riscritto',
  'di seguito', 'questa è', 'questo è', 'certo', 'certamente', 'perfetto', 'sure', 'here is',
  "here's",
];

export function escapeHtml(text) {
  return String(text == null ? '' : text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

export function slugify(label) {
  const slug = String(label == null ? '' : label)
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
  return slug || 'voce';
}

export function isBlank(text) {
  return String(text == null ? '' : text).trim() === '';
}

// Thousands grouped with a full stop, whatever locale data the web view ships.
export function formatNumber(n) {
  const digits = String(Math.trunc(Math.abs(n)));
  const grouped = digits.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return n < 0 ? '-' + grouped : grouped;
}

function countWords(text) {
  const trimmed = String(text).trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
}

export function inputCounterText(value) {
  return `${formatNumber(value.length)} caratteri · ${formatNumber(countWords(value))} parole`;
}

export function outputCounterText(value) {
  return value.length === 0 ? '' : `${formatNumber(value.length)} caratteri`;
}

const WHOLE_FENCE = /^```(?:markdown|md)?[^\S\n]*\n([\s\S]*)\n```\s*$/i;
const MARKDOWN_START = /^(?:#{1,6}\s|[-*+]\s|\d+\.\s|```|>|\|)/;
const WORD_CHAR = /[\p{L}\p{N}_]/u;

function unwrapWholeFence(text) {
  const m = WHOLE_FENCE.exec(text);
  return m ? m[1] : text;
}

function isCourtesyLine(line) {
  if (line.length >= 240 || MARKDOWN_START.test(line)) return false;
  const lower = line.toLowerCase();
  return INTRO_KEYWORDS.some((k) => {
    if (!lower.startsWith(k)) return false;
    const next = lower.slice(k.length, k.length + 1);
    return next === '' || !WORD_CHAR.test(next);
  });
}

// Cleans a reply of a reasoning model's leading thinking, of a courtesy first line and of a fence
// around the whole document.
export function sanitizeAiOutput(text) {
  if (text === '' || text == null) return text;
  let out = unwrapWholeFence(withoutLeadingReasoning(text).trimStart());
  const nl = out.indexOf('\n');
  const first = (nl < 0 ? out : out.slice(0, nl)).trim();
  if (isCourtesyLine(first)) {
    out = unwrapWholeFence((nl < 0 ? '' : out.slice(nl + 1)).trimStart());
  }
  return out.trim() + '\n';
}

export function makeTitle(input, output) {
  const source = input !== '' ? input : output;
  const title = source.slice(0, 70).replace(/\s+/g, ' ').trim();
  return title || UNTITLED;
}

// The file name proposed for an export of `text`: from its first level-one heading.
export function exportFileName(text, extension = 'md') {
  const heading = text.split('\n').find((line) => /^#\s/.test(line));
  const base = heading === undefined ? 'norvex' : heading.replace(/^#\s+/, '');
  return `${slugify(base).slice(0, 60)}.${extension}`;
}

export function copyForAiText(settings, text) {
  const context = settings && settings.copy_context_enabled
    ? String(settings.copy_context_text || '').trim()
    : '';
  return context ? context + '\n\n' + text : text;
}

export function isBrowserLink(href) {
  return /^https?:\/\//i.test(String(href || ''));
}

export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// A textarea keeps its line breaks as line feeds only; streamed text is normalised the same way
// so the page's copy of the box's value stays equal to it.
export function normalizeBreaks(text) {
  return text.indexOf('\r') < 0 ? text : text.replace(/\r\n?/g, '\n');
}
