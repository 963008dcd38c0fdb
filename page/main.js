// The Norvex page: one state record, views drawn from it, and the core reached only through
// window.norvex (command bridge, event channels, native dialogs, clipboard, opener).
// The pure helpers at the top touch no DOM, so Node's test runner loads this same file.
(function () {
  'use strict';

  // ---------------------------------------------------------------- fixed texts

  const DEFAULT_SYSTEM_PROMPT = 'Riscrivi il testo seguente in formato Markdown ben organizzato.';

  const STRICT_RULES = [
    'Regole di output:',
    '- Restituisci esclusivamente il documento Markdown finale, senza frasi introduttive o conclusive e senza commenti sul lavoro svolto.',
    "- Non racchiudere l'intero documento in un blocco di codice ```markdown.",
    '- Mantieni la lingua del testo originale e non omettere informazioni.',
  ].join('\n');

  const INTRO_KEYWORDS = [
    'ecco', 'ho creato', 'ho generato', 'ho preparato', 'ho riorganizzato', 'ho riscritto',
    'di seguito', 'questa è', 'questo è', 'certo', 'certamente', 'perfetto', 'sure', 'here is',
    "here's",
  ];

  const MANUAL_PROVIDER = 'manuale';
  const UNTITLED = 'Senza titolo';
  const CANCELLED = '__cancelled__';
  const TOAST_MS = 2800;
  const TOAST_ERROR_MS = 6000;
  const TICK_MS = 500;
  const PREVIEW_THROTTLE_MS = 250;
  const PHRASE_SAVE_DELAY_MS = 300;
  const FOLLOW_BOTTOM_PX = 60;
  const HISTORY_CHUNK = 40;
  const STREAM_CHUNK = 8192;
  // From this length on, the output box shows its text through the read-only view until it is
  // edited: a text box lays out its whole value at once, about half a second for a megabyte.
  const LIGHT_VIEW_CHARS = 100000;

  // ---------------------------------------------------------------- pure helpers

  function escapeHtml(text) {
    return String(text == null ? '' : text)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  function slugify(label) {
    const slug = String(label == null ? '' : label)
      .toLowerCase()
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-/, '')
      .replace(/-$/, '');
    return slug || 'voce';
  }

  function isBlank(text) {
    return String(text == null ? '' : text).trim() === '';
  }

  // Thousands grouped with a full stop, whatever locale data the web view ships.
  function formatNumber(n) {
    const digits = String(Math.trunc(Math.abs(n)));
    const grouped = digits.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
    return n < 0 ? '-' + grouped : grouped;
  }

  function countWords(text) {
    const trimmed = String(text).trim();
    return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
  }

  function inputCounterText(value) {
    return `${formatNumber(value.length)} caratteri · ${formatNumber(countWords(value))} parole`;
  }

  function outputCounterText(value) {
    return value.length === 0 ? '' : `${formatNumber(value.length)} caratteri`;
  }

  // "Ollama (locale)" → "Ollama": a trailing parenthesised remark is dropped.
  function shortName(name) {
    const text = String(name);
    if (!text.endsWith(')')) return text;
    const cut = text.indexOf(' (');
    return cut < 0 ? text : text.slice(0, cut);
  }

  function findInfo(catalog, id) {
    for (const info of catalog) if (info.id === id) return info;
    return null;
  }

  function configOf(settings, id) {
    const cfg = settings && settings.providers ? settings.providers[id] : undefined;
    return {
      enabled: !!(cfg && cfg.enabled),
      api_key: (cfg && cfg.api_key) || '',
      model: (cfg && cfg.model) || '',
      base_url: (cfg && cfg.base_url) || '',
      api_version: (cfg && cfg.api_version) || '',
    };
  }

  function providerNameIn(catalog, id) {
    const info = findInfo(catalog, id);
    if (info) return info.name;
    return id ? String(id) : 'n/d';
  }

  function effectiveModelOf(info, cfg) {
    const model = String((cfg && cfg.model) || '').trim();
    if (model) return model;
    return info ? info.default_model || '' : '';
  }

  function isConfiguredWith(info, cfg) {
    if (!info) return false;
    const c = cfg || {};
    if (info.needs_key && isBlank(c.api_key)) return false;
    if (!info.default_base_url && isBlank(c.base_url)) return false;
    if (!info.default_model && isBlank(c.model)) return false;
    return true;
  }

  function offeredProviders(catalog, settings) {
    return catalog.filter((info) => configOf(settings, info.id).enabled);
  }

  function providerOptionLabel(info, cfg) {
    let label = info.name;
    const model = effectiveModelOf(info, cfg);
    if (model) label += ' · ' + model;
    if (!isConfiguredWith(info, cfg)) label += ' (da configurare)';
    return label;
  }

  function formatButtonLabel(info) {
    return info ? `Formatta con ${shortName(info.name)}` : 'Formatta in Markdown';
  }

  function currentCategory(categories, id) {
    return categories.find((c) => c.id === id) || categories[0] || null;
  }

  function composeSystemPrompt(category, strictMarkdown) {
    const prompt = category ? String(category.prompt || '').trim() : '';
    const base = prompt || DEFAULT_SYSTEM_PROMPT;
    return strictMarkdown ? base + '\n\n' + STRICT_RULES : base;
  }

  function activePhrases(phrases) {
    return phrases.filter((p) => p.enabled && !isBlank(p.text));
  }

  function composeUserText(phrases, input) {
    const active = activePhrases(phrases);
    const head = active.filter((p) => p.position === 'head').map((p) => p.text.trim());
    const tail = active.filter((p) => p.position !== 'head').map((p) => p.text.trim());
    return [...head, String(input).trim(), ...tail].filter((s) => s !== '').join('\n\n');
  }

  function phrasesSummary(phrases) {
    const active = activePhrases(phrases);
    if (active.length === 0) return 'nessuna attiva';
    const head = active.filter((p) => p.position === 'head').length;
    return `${active.length} attive · ${head} in testa · ${active.length - head} in coda`;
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

  // Cleans a reply of a courtesy first line and of a fence around the whole document.
  function sanitizeAiOutput(text) {
    if (text === '' || text == null) return text;
    let out = unwrapWholeFence(String(text).trimStart());
    const nl = out.indexOf('\n');
    const first = (nl < 0 ? out : out.slice(0, nl)).trim();
    if (isCourtesyLine(first)) {
      out = unwrapWholeFence((nl < 0 ? '' : out.slice(nl + 1)).trimStart());
    }
    return out.trim() + '\n';
  }

  function makeTitle(input, output) {
    const source = input !== '' ? input : output;
    const title = source.slice(0, 70).replace(/\s+/g, ' ').trim();
    return title || UNTITLED;
  }

  function exportFileName(text) {
    const heading = text.split('\n').find((line) => /^#\s/.test(line));
    const base = heading === undefined ? 'norvex' : heading.replace(/^#\s+/, '');
    return slugify(base).slice(0, 60) + '.md';
  }

  function historyExportName(now) {
    return `storico-norvex-${now.toISOString().slice(0, 10)}.md`;
  }

  function copyForAiText(settings, text) {
    const context = settings && settings.copy_context_enabled
      ? String(settings.copy_context_text || '').trim()
      : '';
    return context ? context + '\n\n' + text : text;
  }

  // RFC 3339 with up to nine fraction digits; Date wants at most three.
  function parseCreatedAt(value) {
    const t = Date.parse(String(value || '').replace(/(\.\d{3})\d+/, '$1'));
    return Number.isNaN(t) ? 0 : t;
  }

  const SHORT_DATE = typeof Intl !== 'undefined'
    ? new Intl.DateTimeFormat('it-IT', { dateStyle: 'short', timeStyle: 'short' })
    : null;

  function shortDate(value) {
    const t = parseCreatedAt(value);
    return t && SHORT_DATE ? SHORT_DATE.format(new Date(t)) : '';
  }

  function fullDate(value) {
    const t = parseCreatedAt(value);
    return t ? new Date(t).toLocaleString('it-IT') : '';
  }

  function formatEntryAsMarkdown(entry, catalog) {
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

  function exportAllContent(history, catalog) {
    const ordered = sortHistory(history).slice().reverse();
    return ordered.map((e) => formatEntryAsMarkdown(e, catalog)).join('\n\n---\n\n') + '\n';
  }

  // Newest first; entries saved in the same instant keep their saving order reversed.
  function sortHistory(history) {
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

  function filterHistory(history, query, catalog) {
    const q = String(query || '').trim().toLowerCase();
    const sorted = sortHistory(history);
    if (!q) return sorted;
    return sorted.filter((e) => searchText(e, catalog).includes(q));
  }

  function assignCategoryIds(categories) {
    const kept = categories.filter((c) => !isBlank(c.label));
    const taken = new Set(kept.filter((c) => c.id).map((c) => c.id));
    return kept.map((c) => {
      const label = c.label.trim();
      let id = c.id;
      if (!id) {
        const base = slugify(label);
        id = base;
        for (let n = 2; taken.has(id); n++) id = `${base}-${n}`;
        taken.add(id);
      }
      return { id, label, prompt: c.prompt };
    });
  }

  function parseTimeout(text) {
    const n = parseInt(String(text == null ? '' : text), 10);
    const value = Number.isNaN(n) ? 120 : n;
    return Math.min(900, Math.max(10, value));
  }

  function fallbackActiveProvider(catalog, settings) {
    const cfg = settings.providers ? settings.providers[settings.active_provider] : undefined;
    if (cfg && cfg.enabled) return settings.active_provider;
    const first = catalog.find((info) => configOf(settings, info.id).enabled);
    return first ? first.id : '';
  }

  function mergeModels(suggested, loaded) {
    return [...new Set([...(suggested || []), ...(loaded || [])])];
  }

  function isBrowserLink(href) {
    return /^https?:\/\//i.test(String(href || ''));
  }

  function errorText(err) {
    if (typeof err === 'string') return err;
    if (err && typeof err.message === 'string') return err.message;
    return String(err);
  }

  // A textarea keeps its line breaks as line feeds only; streamed text is normalised the same way
  // so the page's copy of the box's value stays equal to it.
  function normalizeBreaks(text) {
    return text.indexOf('\r') < 0 ? text : text.replace(/\r\n?/g, '\n');
  }

  const pure = {
    DEFAULT_SYSTEM_PROMPT, STRICT_RULES, INTRO_KEYWORDS,
    escapeHtml, slugify, formatNumber, countWords, inputCounterText, outputCounterText, shortName,
    providerNameIn, effectiveModelOf, isConfiguredWith, offeredProviders, providerOptionLabel,
    formatButtonLabel, currentCategory, composeSystemPrompt, composeUserText, phrasesSummary,
    sanitizeAiOutput, makeTitle, exportFileName, historyExportName, copyForAiText, parseCreatedAt,
    shortDate, fullDate, formatEntryAsMarkdown, exportAllContent, sortHistory, filterHistory,
    assignCategoryIds, parseTimeout, fallbackActiveProvider, mergeModels, isBrowserLink,
    normalizeBreaks, configOf,
  };

  if (typeof module === 'object' && module && module.exports) module.exports = pure;
  if (typeof window === 'undefined' || typeof document === 'undefined') return;

  // ================================================================ the page

  const norvex = window.norvex;
  const $ = (id) => document.getElementById(id);
  const isMac = /Mac/.test(navigator.userAgent);

  const state = {
    catalog: [],
    settings: null,
    categories: [],
    phrases: [],
    history: [],
    running: null,
    lastRun: null,
    view: 'raw',
    appInfo: null,
  };

  // Transient bookkeeping of the views; the data itself lives in `state`.
  const ui = {
    toastTimer: 0,
    ticker: 0,
    previewTimer: 0,
    phraseTimer: 0,
    phraseEdits: 0,
    newPhrasePos: 'tail',
    stream: null,
    // The read-only view of the output box: the text piece being extended, its length, and whether
    // the view stands in for the box after a run (a long text, until the user goes to edit it).
    lightPiece: null,
    lightPieceLength: 0,
    lightOutput: false,
    historyRows: [],
    historyShown: 0,
    historyObserver: null,
    viewedEntry: null,
    draft: null,
  };

  const el = {};
  [
    'appVersion', 'toggleHistory', 'openSettings', 'workspace', 'category', 'provider',
    'noProviderHint', 'goConfigure', 'inputCount', 'inputText', 'phrasesBox', 'phrasesSummary',
    'phrasesList', 'newPhraseText', 'newPhrasePos', 'addPhrase', 'formatBtn', 'formatLabel',
    'cancelBtn', 'previewSend', 'modKey', 'statusLine', 'outputCount', 'outputText', 'outputStream',
    'previewPane',
    'copyOutput', 'copyForAi', 'exportOutput', 'saveHistory', 'historyPanel', 'closeHistory',
    'historySearch', 'exportAllHistory', 'clearHistory', 'historyList', 'toast', 'settingsOverlay',
    'providerList', 'providerDetail', 'categoriesList', 'addCategory', 'resetCategories',
    'strictMarkdown', 'timeoutSecs', 'copyContextEnabled', 'copyContextText', 'dataDir',
    'saveSettings', 'historyDetailOverlay', 'detailTitle', 'detailMeta', 'detailInput',
    'detailOutput', 'exportSingleEntry', 'copyDetailOutput', 'loadDetailIntoEditor',
    'sendPreviewOverlay', 'previewSystem', 'previewUser',
  ].forEach((id) => { el[id] = $(id); });

  function invoke(cmd, args) {
    return norvex.invoke(cmd, args);
  }

  // ---------------------------------------------------------------- shared page functions

  function toast(message, isError) {
    clearTimeout(ui.toastTimer);
    el.toast.textContent = message;
    el.toast.classList.toggle('err', !!isError);
    el.toast.classList.remove('hidden');
    ui.toastTimer = setTimeout(() => el.toast.classList.add('hidden'),
      isError ? TOAST_ERROR_MS : TOAST_MS);
  }

  function setStatus(message, tone) {
    el.statusLine.textContent = message;
    el.statusLine.className = tone ? `status ${tone}` : 'status';
  }

  async function confirmBox(message) {
    try {
      return !!(await norvex.dialog.ask(message, { title: 'Norvex', kind: 'warning' }));
    } catch (_) {
      return window.confirm(message);
    }
  }

  async function errorBox(message) {
    try {
      await norvex.dialog.message(message, { title: 'Norvex', kind: 'error' });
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

  function renderMarkdown(text) {
    if (!text) return '';
    return window.DOMPurify.sanitize(markdownRenderer.parse(String(text)), SANITIZER_OPTIONS);
  }

  function uid() {
    if (window.crypto && typeof window.crypto.randomUUID === 'function') {
      return window.crypto.randomUUID();
    }
    return Math.random().toString(36).slice(2) + Math.random().toString(36).slice(2);
  }

  function providerName(id) {
    return providerNameIn(state.catalog, id);
  }

  function effectiveModel(id) {
    return effectiveModelOf(findInfo(state.catalog, id), configOf(state.settings, id));
  }

  function isConfigured(id, cfg) {
    return isConfiguredWith(findInfo(state.catalog, id), cfg || configOf(state.settings, id));
  }

  function openModal(id) {
    $(id).classList.remove('hidden');
  }

  function closeModal(id) {
    $(id).classList.add('hidden');
  }

  function isOpen(id) {
    return !$(id).classList.contains('hidden');
  }

  // ---------------------------------------------------------------- choices and counters

  function fillCategories() {
    const remembered = el.category.value || (state.settings && state.settings.last_category) || '';
    el.category.replaceChildren(...state.categories.map((c) => {
      const option = document.createElement('option');
      option.value = c.id;
      option.textContent = c.label;
      return option;
    }));
    if (state.categories.some((c) => c.id === remembered)) el.category.value = remembered;
    else if (state.categories.length) el.category.selectedIndex = 0;
  }

  function fillProviders() {
    const offered = offeredProviders(state.catalog, state.settings);
    el.noProviderHint.classList.toggle('hidden', offered.length > 0);
    if (offered.length === 0) {
      const option = document.createElement('option');
      option.value = '';
      option.textContent = '— nessuna —';
      el.provider.replaceChildren(option);
      el.provider.disabled = true;
    } else {
      el.provider.replaceChildren(...offered.map((info) => {
        const option = document.createElement('option');
        option.value = info.id;
        option.textContent = providerOptionLabel(info, configOf(state.settings, info.id));
        return option;
      }));
      const active = state.settings.active_provider;
      el.provider.value = offered.some((info) => info.id === active) ? active : offered[0].id;
      el.provider.disabled = !!state.running;
    }
    updateFormatLabel();
  }

  function updateFormatLabel() {
    el.formatLabel.textContent = formatButtonLabel(findInfo(state.catalog, el.provider.value));
  }

  async function saveQuickSettings() {
    const next = Object.assign({}, state.settings);
    if (el.provider.value) next.active_provider = el.provider.value;
    if (el.category.value) next.last_category = el.category.value;
    try {
      state.settings = await invoke('save_settings', { settings: next });
    } catch (err) {
      console.error('Salvataggio delle scelte rapide non riuscito:', errorText(err));
    }
  }

  // While a run streams, the reply so far lives in the run; the box receives it when the run ends.
  function outputValue() {
    return ui.stream ? ui.stream.text : el.outputText.value;
  }

  function updateCounters() {
    el.inputCount.textContent = inputCounterText(el.inputText.value);
    el.outputCount.textContent = outputCounterText(outputValue());
  }

  function systemPrompt() {
    return composeSystemPrompt(currentCategory(state.categories, el.category.value),
      !!state.settings.strict_markdown);
  }

  function openSendPreview() {
    el.previewSystem.textContent = systemPrompt();
    el.previewUser.textContent = composeUserText(state.phrases, el.inputText.value) || '(testo vuoto)';
    openModal('sendPreviewOverlay');
  }

  // ---------------------------------------------------------------- the formatting run

  function setRunning(on) {
    el.formatBtn.disabled = on;
    el.cancelBtn.classList.toggle('hidden', !on);
    el.outputText.readOnly = on;
    el.provider.disabled = on || offeredProviders(state.catalog, state.settings).length === 0;
  }

  function tick() {
    const run = ui.stream;
    if (!run) return;
    const seconds = Math.round((Date.now() - run.started) / 1000);
    setStatus(run.received > 0
      ? `${run.name} sta scrivendo… ${formatNumber(run.received)} caratteri · ${seconds}s`
      : `In attesa di ${run.name} (${run.model})… ${seconds}s`, 'busy');
  }

  // A text box lays out its whole value again on every change, which makes a long reply cost more
  // with each fragment. While a run streams, the read-only box is therefore shown as a block of
  // small text pieces, where a fragment only touches the last piece. Fragments handed over in one
  // delivery are written together, and the view is measured and scrolled at most once per frame,
  // so appending never waits for a layout.
  function onStreamEvent(run, message) {
    if (!message || ui.stream !== run) return;
    if (message.type === 'delta' && typeof message.text === 'string') {
      run.pending.push(message.text);
      run.received += message.text.length;
      if (!run.flushQueued) {
        run.flushQueued = true;
        queueMicrotask(() => flushStream(run));
      }
    } else if (message.type === 'warning' && typeof message.message === 'string') {
      run.warnings.push(message.message);
    }
  }

  // A carriage return that ends a delivery is held back until the next one (or the end of the
  // run): it may be the first half of a CR LF pair, which is one line break, not two.
  function flushStream(run, final = false) {
    run.flushQueued = false;
    if (run.pending.length === 0 || ui.stream !== run) return;
    let joined = run.pending.join('');
    run.pending = [];
    if (!final && joined.endsWith('\r')) {
      run.pending.push('\r');
      joined = joined.slice(0, -1);
      if (!joined) return;
    }
    const box = el.outputStream;
    if (run.follow === null) {
      run.follow = box.scrollHeight - box.scrollTop - box.clientHeight < FOLLOW_BOTTOM_PX;
      requestAnimationFrame(() => {
        if (run.follow && ui.stream === run) box.scrollTop = box.scrollHeight;
        run.follow = null;
      });
    }
    const text = normalizeBreaks(joined);
    run.text += text;
    appendToLightView(text);
    el.outputCount.textContent = outputCounterText(run.text);
    if (state.view === 'preview' && !ui.previewTimer) {
      ui.previewTimer = setTimeout(() => {
        ui.previewTimer = 0;
        renderPreview();
      }, PREVIEW_THROTTLE_MS);
    }
  }

  // The read-only view is a block of text pieces of at least STREAM_CHUNK characters that end at a
  // line feed: appending touches only the last piece, cutting between pieces never breaks a line,
  // and a piece out of sight is neither laid out nor painted.
  function appendToLightView(text) {
    while (text) {
      if (!ui.lightPiece) {
        ui.lightPiece = document.createElement('div');
        ui.lightPieceLength = 0;
        el.outputStream.append(ui.lightPiece);
      }
      const cut = text.indexOf('\n', Math.max(0, STREAM_CHUNK - ui.lightPieceLength - 1));
      const part = cut < 0 ? text : text.slice(0, cut + 1);
      ui.lightPiece.append(part);
      ui.lightPieceLength += part.length;
      text = text.slice(part.length);
      if (cut >= 0) ui.lightPiece = null;
    }
  }

  function clearLightView() {
    el.outputStream.replaceChildren();
    el.outputStream.scrollTop = 0;
    ui.lightPiece = null;
    ui.lightPieceLength = 0;
  }

  // Puts a text into the output box, shown through the read-only view when it is long; scrollTop
  // Infinity scrolls to the end.
  function setOutputText(text, scrollTop = 0) {
    el.outputText.value = text;
    ui.lightOutput = text.length >= LIGHT_VIEW_CHARS;
    clearLightView();
    if (ui.lightOutput) appendToLightView(text);
    showOutputView();
    const box = ui.lightOutput ? el.outputStream : el.outputText;
    box.scrollTop = scrollTop === Infinity ? box.scrollHeight : scrollTop;
  }

  // The user goes to edit a long text shown through the read-only view: the text box takes its
  // place at the same scroll position, with the caret where the click landed.
  function editLightOutput(event) {
    if (!ui.lightOutput || ui.stream) return;
    let caret = null;
    if (event.type === 'mousedown') {
      if (event.button !== 0) return;
      event.preventDefault();
      caret = lightViewOffsetAt(event.clientX, event.clientY);
    }
    const top = el.outputStream.scrollTop;
    ui.lightOutput = false;
    clearLightView();
    showOutputView();
    el.outputText.focus({ preventScroll: true });
    el.outputText.scrollTop = top;
    if (caret !== null) el.outputText.setSelectionRange(caret, caret);
  }

  // The offset in the whole text of the point (x, y) of the read-only view, or null.
  function lightViewOffsetAt(x, y) {
    const range = document.caretRangeFromPoint ? document.caretRangeFromPoint(x, y) : null;
    if (!range || !el.outputStream.contains(range.startContainer)) return null;
    const walker = document.createTreeWalker(el.outputStream, NodeFilter.SHOW_TEXT);
    let offset = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node === range.startContainer) return offset + range.startOffset;
      offset += node.length;
    }
    return null;
  }

  async function runFormat() {
    if (state.running) return;
    const input = el.inputText.value.trim();
    if (!input) {
      toast('Scrivi o incolla prima il testo da riorganizzare.', true);
      el.inputText.focus();
      return;
    }
    const providerId = el.provider.value;
    if (!providerId) {
      openSettings('tabProviders');
      return;
    }
    if (!isConfigured(providerId)) {
      toast(`${providerName(providerId)} non è ancora configurato: inserisci la chiave API.`, true);
      openSettings('tabProviders', providerId);
      return;
    }
    if (!isBlank(outputValue()) && state.lastRun && state.lastRun.unsaved) {
      const overwrite = await confirmBox(
        'Il testo nel riquadro Markdown non è stato salvato nello storico. Sovrascriverlo?');
      if (!overwrite || state.running) return;
    }

    const sys = systemPrompt();
    const userText = composeUserText(state.phrases, input);
    const model = effectiveModel(providerId);
    const name = shortName(providerName(providerId));
    const requestId = uid();
    const run = {
      requestId, providerId, model, name, started: Date.now(), received: 0, warnings: [],
      pending: [], text: '', flushQueued: false, follow: null,
    };
    state.running = { requestId, providerId };
    ui.stream = run;
    setRunning(true);

    setOutputText('');
    el.previewPane.replaceChildren();
    updateCounters();
    tick();
    ui.ticker = setInterval(tick, TICK_MS);

    const channel = new norvex.Channel();
    channel.onmessage = (message) => onStreamEvent(run, message);

    let outcome;
    try {
      outcome = { ok: true, text: await invoke('format_text', {
        requestId, providerId, systemPrompt: sys, userText, onEvent: channel,
      }) };
    } catch (err) {
      outcome = { ok: false, error: errorText(err) };
    }

    clearInterval(ui.ticker);
    ui.ticker = 0;
    flushStream(run, true);
    // Let the last fragments be drawn before the box takes in the whole reply.
    await nextFrame();
    ui.stream = null;
    const seconds = Math.round((Date.now() - run.started) / 1000);
    const streamed = el.outputStream;
    const followed = streamed.scrollHeight - streamed.scrollTop - streamed.clientHeight < FOLLOW_BOTTOM_PX;
    setOutputText(outcome.ok ? sanitizeAiOutput(String(outcome.text)) : run.text,
      followed ? Infinity : streamed.scrollTop);

    if (outcome.ok) {
      state.lastRun = { providerId, model, inputText: input, sentText: userText, unsaved: false };
      const saved = await saveToHistory(true);
      if (run.warnings.length) {
        setStatus(`Completato in ${seconds}s, con avvisi: ${run.warnings.join(' ')}`, 'warn');
      } else if (saved) {
        setStatus(`Completato in ${seconds}s con ${name} · salvato nello storico.`);
      } else {
        setStatus(`Completato in ${seconds}s con ${name}.`);
      }
    } else if (outcome.error === CANCELLED) {
      setStatus('Richiesta interrotta. Il testo parziale non è stato salvato.', 'warn');
      state.lastRun = { providerId, model, inputText: input, sentText: userText, unsaved: true };
    } else {
      setStatus(`Errore: ${outcome.error}`, 'err');
      errorBox(outcome.error);
    }

    state.running = null;
    setRunning(false);
    updateCounters();
    clearTimeout(ui.previewTimer);
    ui.previewTimer = 0;
    if (state.view === 'preview') renderPreview();
  }

  function nextFrame() {
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, 100);
      requestAnimationFrame(() => {
        clearTimeout(timer);
        setTimeout(resolve, 0);
      });
    });
  }

  function cancelRun() {
    if (!state.running) return;
    invoke('cancel_request', { requestId: state.running.requestId }).catch(() => {});
  }

  // ---------------------------------------------------------------- history saving

  async function saveToHistory(silent) {
    const input = el.inputText.value.trim();
    const output = outputValue().trim();
    if (!input && !output) {
      if (!silent) toast("Non c'è nulla da salvare.", true);
      return false;
    }
    const run = state.lastRun && state.lastRun.inputText === input ? state.lastRun : null;
    const category = currentCategory(state.categories, el.category.value);
    try {
      state.history = await invoke('save_history_entry', {
        category: category ? category.label : '',
        provider: run ? run.providerId : MANUAL_PROVIDER,
        model: run ? run.model : '',
        inputText: input,
        sentText: run ? run.sentText : composeUserText(state.phrases, input),
        outputMarkdown: output,
        title: makeTitle(input, output),
      });
    } catch (err) {
      toast(`Errore nel salvataggio: ${errorText(err)}`, true);
      return false;
    }
    if (state.lastRun) state.lastRun.unsaved = false;
    renderHistory();
    if (!silent) toast('Salvato nello storico.');
    return true;
  }

  // ---------------------------------------------------------------- result actions

  function renderPreview() {
    const text = outputValue();
    if (isBlank(text)) {
      const empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = 'Nessun contenuto da mostrare.';
      el.previewPane.replaceChildren(empty);
    } else {
      el.previewPane.innerHTML = renderMarkdown(text);
    }
  }

  function setView(view) {
    state.view = view === 'preview' ? 'preview' : 'raw';
    document.querySelectorAll('.result-pane .tab').forEach((tab) => {
      tab.classList.toggle('on', tab.dataset.view === state.view);
    });
    showOutputView();
    if (state.view === 'preview') renderPreview();
  }

  function showOutputView() {
    const light = !!ui.stream || ui.lightOutput;
    el.outputText.classList.toggle('hidden', state.view !== 'raw' || light);
    el.outputStream.classList.toggle('hidden', state.view !== 'raw' || !light);
    el.outputStream.tabIndex = ui.lightOutput && !ui.stream ? 0 : -1;
    el.previewPane.classList.toggle('hidden', state.view !== 'preview');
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
    if (isBrowserLink(address)) {
      Promise.resolve().then(() => norvex.opener.openUrl(address)).catch(() => {});
    }
  }

  async function copyText(text, successMessage) {
    try {
      await norvex.clipboard.writeText(text);
      toast(successMessage);
    } catch (err) {
      toast(`Copia non riuscita: ${errorText(err)}`, true);
    }
  }

  function copyOutput(forAi) {
    const text = outputValue().trim();
    if (!text) {
      toast("Non c'è ancora nessun Markdown da copiare.", true);
      return;
    }
    if (forAi) {
      copyText(copyForAiText(state.settings, text),
        "Markdown copiato con l'istruzione per il secondo agente AI.");
    } else {
      copyText(text, 'Markdown copiato negli appunti.');
    }
  }

  async function exportTextToFile(content, fileName) {
    try {
      const path = await norvex.dialog.save({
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

  function exportOutput() {
    const text = outputValue().trim();
    if (!text) {
      toast("Non c'è ancora nessun Markdown da esportare.", true);
      return;
    }
    exportTextToFile(text + '\n', exportFileName(text));
  }

  function onOutputEdited() {
    updateCounters();
    if (state.lastRun) state.lastRun.unsaved = true;
  }

  function onOutputPaste() {
    if (el.outputText.readOnly) return;
    setTimeout(async () => {
      el.outputText.value = sanitizeAiOutput(el.outputText.value);
      updateCounters();
      state.lastRun = null;
      if (await saveToHistory(true)) toast('Testo incollato e salvato nello storico.');
    }, 0);
  }

  // ---------------------------------------------------------------- standard phrases

  function renderPhrases() {
    if (state.phrases.length === 0) {
      const item = document.createElement('li');
      item.className = 'hint';
      item.textContent = 'Nessuna frase: aggiungine una qui sotto.';
      el.phrasesList.replaceChildren(item);
    } else {
      el.phrasesList.replaceChildren(...state.phrases.map(phraseRow));
    }
    updatePhrasesSummary();
  }

  function updatePhrasesSummary() {
    el.phrasesSummary.textContent = phrasesSummary(state.phrases);
  }

  // The row acts on the phrase with its id in the current list, which a finished save may have
  // replaced since the row was drawn.
  function phraseRow(phrase) {
    const id = phrase.id;
    const current = () => state.phrases.find((p) => p.id === id);
    const row = document.createElement('li');
    row.className = phrase.enabled ? 'phrase-item' : 'phrase-item off';

    const check = document.createElement('input');
    check.type = 'checkbox';
    check.checked = !!phrase.enabled;
    check.title = 'Includi a ogni invio';
    check.addEventListener('change', () => {
      const p = current();
      if (!p) return;
      p.enabled = check.checked;
      row.classList.toggle('off', !p.enabled);
      phraseChanged();
    });

    const text = document.createElement('input');
    text.type = 'text';
    text.className = 'phrase-text';
    text.value = phrase.text;
    text.addEventListener('input', () => {
      const p = current();
      if (!p) return;
      p.text = text.value;
      phraseChanged();
    });

    const seg = document.createElement('div');
    seg.className = 'seg';
    const head = segButton('In testa', phrase.position === 'head');
    const tail = segButton('In coda', phrase.position !== 'head');
    const setPosition = (position) => {
      const p = current();
      if (!p) return;
      p.position = position;
      head.classList.toggle('on', position === 'head');
      tail.classList.toggle('on', position !== 'head');
      phraseChanged();
    };
    head.addEventListener('click', () => setPosition('head'));
    tail.addEventListener('click', () => setPosition('tail'));
    seg.append(head, tail);

    const del = document.createElement('button');
    del.type = 'button';
    del.className = 'phrase-del';
    del.textContent = '✕';
    del.title = 'Elimina frase';
    del.addEventListener('click', () => deletePhrase(id));

    row.append(check, text, seg, del);
    return row;
  }

  function segButton(label, on) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    if (on) button.className = 'on';
    return button;
  }

  async function deletePhrase(id) {
    const phrase = state.phrases.find((p) => p.id === id);
    if (!phrase) return;
    if (!isBlank(phrase.text)) {
      const yes = await confirmBox(`Eliminare la frase "${phrase.text.slice(0, 60)}"?`);
      if (!yes) return;
    }
    state.phrases = state.phrases.filter((p) => p.id !== id);
    renderPhrases();
    schedulePhraseSave();
  }

  function addPhrase() {
    const text = el.newPhraseText.value.trim();
    if (!text) return;
    state.phrases = [...state.phrases, { id: uid(), text, enabled: true, position: ui.newPhrasePos }];
    el.newPhraseText.value = '';
    renderPhrases();
    schedulePhraseSave();
  }

  function phraseChanged() {
    updatePhrasesSummary();
    schedulePhraseSave();
  }

  function schedulePhraseSave() {
    ui.phraseEdits++;
    clearTimeout(ui.phraseTimer);
    ui.phraseTimer = setTimeout(savePhrases, PHRASE_SAVE_DELAY_MS);
  }

  // The stored list replaces the page's only when nothing was edited while the save was on its
  // way; otherwise it would undo those edits, and the save they scheduled sends them anyway.
  async function savePhrases() {
    ui.phraseTimer = 0;
    const editsAtSend = ui.phraseEdits;
    try {
      const stored = await invoke('save_phrases', { phrases: state.phrases });
      if (ui.phraseEdits === editsAtSend) state.phrases = stored;
    } catch (err) {
      toast(`Errore nel salvataggio delle frasi: ${errorText(err)}`, true);
    }
  }

  // ---------------------------------------------------------------- history panel

  function toggleHistory(want) {
    const show = want === undefined ? el.historyPanel.classList.contains('hidden') : !!want;
    el.historyPanel.classList.toggle('hidden', !show);
    if (show) el.historySearch.focus();
  }

  // Long histories are drawn a chunk at a time: the next chunk is added when the end of the
  // drawn cards scrolls into view.
  function renderHistory() {
    const query = el.historySearch.value.trim().toLowerCase();
    ui.historyRows = filterHistoryCached(query);
    ui.historyShown = 0;
    el.historyList.scrollTop = 0;
    if (ui.historyRows.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = query ? 'Nessun risultato.' : 'Lo storico è vuoto.';
      el.historyList.replaceChildren(empty);
      return;
    }
    el.historyList.textContent = '';
    appendHistoryChunk();
  }

  let historyIndex = { source: null, sorted: [], haystacks: null };

  // The search texts are as large as the history itself: they are made for the first search of a
  // history, not with every save while nobody searches.
  function filterHistoryCached(query) {
    if (historyIndex.source !== state.history) {
      historyIndex = { source: state.history, sorted: sortHistory(state.history), haystacks: null };
    }
    if (!query) return historyIndex.sorted;
    historyIndex.haystacks ??= historyIndex.sorted.map((e) => searchText(e, state.catalog));
    const out = [];
    for (let i = 0; i < historyIndex.sorted.length; i++) {
      if (historyIndex.haystacks[i].includes(query)) out.push(historyIndex.sorted[i]);
    }
    return out;
  }

  function appendHistoryChunk() {
    const rows = ui.historyRows;
    const from = ui.historyShown;
    const to = Math.min(rows.length, from + HISTORY_CHUNK);
    let html = '';
    for (let i = from; i < to; i++) {
      const e = rows[i];
      html += `<div class="history-item" data-index="${i}">`
        + `<div class="h-title">${escapeHtml(e.title)}</div>`
        + `<div class="h-meta"><span>${escapeHtml(e.category || '—')} · `
        + `${escapeHtml(shortName(providerName(e.provider)))}</span>`
        + `<span>${escapeHtml(shortDate(e.created_at))}</span></div>`
        + '<button type="button" class="h-delete" title="Elimina">✕</button></div>';
    }
    const old = el.historyList.querySelector('.history-more');
    if (old) old.remove();
    el.historyList.insertAdjacentHTML('beforeend', html);
    ui.historyShown = to;
    if (to < rows.length) {
      const more = document.createElement('div');
      more.className = 'history-more';
      el.historyList.append(more);
      observeHistoryEnd(more);
    }
  }

  function observeHistoryEnd(marker) {
    if (!ui.historyObserver) {
      ui.historyObserver = new IntersectionObserver((entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          ui.historyObserver.disconnect();
          appendHistoryChunk();
        }
      }, { root: el.historyList, rootMargin: '400px' });
    }
    ui.historyObserver.disconnect();
    ui.historyObserver.observe(marker);
  }

  async function onHistoryListClick(event) {
    const card = event.target.closest('.history-item');
    if (!card) return;
    const entry = ui.historyRows[Number(card.dataset.index)];
    if (!entry) return;
    if (event.target.closest('.h-delete')) {
      event.stopPropagation();
      if (!(await confirmBox('Eliminare questa voce dallo storico?'))) return;
      try {
        state.history = await invoke('delete_history_entry', { id: entry.id });
        renderHistory();
      } catch (err) {
        toast(errorText(err), true);
      }
      return;
    }
    openHistoryDetail(entry);
  }

  async function clearHistory() {
    if (state.history.length === 0) return;
    if (!(await confirmBox("Cancellare tutto lo storico? L'operazione non è reversibile."))) return;
    try {
      state.history = await invoke('clear_history');
      renderHistory();
      toast('Storico svuotato.');
    } catch (err) {
      toast(errorText(err), true);
    }
  }

  function exportAllHistory() {
    if (state.history.length === 0) {
      toast('Lo storico è vuoto.', true);
      return;
    }
    exportTextToFile(exportAllContent(state.history, state.catalog), historyExportName(new Date()));
  }

  function openHistoryDetail(entry) {
    ui.viewedEntry = entry;
    el.detailTitle.textContent = entry.title || UNTITLED;
    const model = entry.model ? ` (${entry.model})` : '';
    el.detailMeta.textContent =
      `${entry.category || '—'} · ${providerName(entry.provider)}${model} · ${fullDate(entry.created_at)}`;
    el.detailInput.textContent = entry.sent_text || entry.input_text || '';
    el.detailOutput.innerHTML = renderMarkdown(entry.output_markdown);
    el.detailOutput.scrollTop = 0;
    el.detailInput.scrollTop = 0;
    openModal('historyDetailOverlay');
  }

  function exportSingleEntry() {
    const entry = ui.viewedEntry;
    if (!entry) return;
    exportTextToFile(formatEntryAsMarkdown(entry, state.catalog) + '\n',
      slugify(entry.title).slice(0, 60) + '.md');
  }

  function copyDetailOutput() {
    const entry = ui.viewedEntry;
    if (!entry) return;
    copyText(entry.output_markdown || '', 'Risposta copiata negli appunti.');
  }

  function loadDetailIntoEditor() {
    const entry = ui.viewedEntry;
    if (!entry) return;
    el.inputText.value = entry.input_text || '';
    setOutputText(entry.output_markdown || '');
    const match = state.categories.find((c) => c.label === entry.category || c.id === entry.category);
    if (match) el.category.value = match.id;
    state.lastRun = null;
    updateCounters();
    setView(state.view);
    closeModal('historyDetailOverlay');
    toggleHistory(false);
  }

  // ---------------------------------------------------------------- settings dialog

  function deepCopy(value) {
    return JSON.parse(JSON.stringify(value));
  }

  function openSettings(tab, providerId) {
    const settings = deepCopy(state.settings);
    settings.providers = settings.providers || {};
    for (const info of state.catalog) {
      if (!settings.providers[info.id]) {
        settings.providers[info.id] = { enabled: false, api_key: '', model: '', base_url: '', api_version: '' };
      }
    }
    const chosen = providerId || el.provider.value;
    const selected = findInfo(state.catalog, chosen) ? chosen : (state.catalog[0] ? state.catalog[0].id : '');
    ui.draft = { settings, categories: deepCopy(state.categories), selected };

    el.strictMarkdown.checked = !!settings.strict_markdown;
    el.timeoutSecs.value = String(settings.timeout_secs);
    el.copyContextEnabled.checked = !!settings.copy_context_enabled;
    el.copyContextText.value = settings.copy_context_text || '';
    el.dataDir.value = (state.appInfo && state.appInfo.data_dir) || '';

    renderProviderList();
    renderProviderDetail();
    renderCategoriesEditor();
    switchSettingsTab(tab || 'tabProviders');
    openModal('settingsOverlay');
  }

  function switchSettingsTab(tab) {
    document.querySelectorAll('#settingsOverlay .stab').forEach((button) => {
      button.classList.toggle('on', button.dataset.tab === tab);
    });
    document.querySelectorAll('#settingsOverlay .stab-panel').forEach((panel) => {
      panel.classList.toggle('hidden', panel.id !== tab);
    });
  }

  function draftConfig(id) {
    return ui.draft.settings.providers[id];
  }

  function renderProviderList() {
    const draft = ui.draft;
    el.providerList.replaceChildren(...state.catalog.map((info) => {
      const cfg = draftConfig(info.id);
      const item = document.createElement('li');
      if (info.id === draft.selected) item.className = 'sel';
      const dot = document.createElement('span');
      dot.className = cfg.enabled && isConfiguredWith(info, cfg) ? 'dot on' : 'dot';
      const name = document.createElement('span');
      name.className = 'p-name';
      name.textContent = info.name;
      item.append(dot, name);
      if (info.id === draft.settings.active_provider) {
        const star = document.createElement('span');
        star.className = 'star';
        star.textContent = '★';
        star.title = 'Predefinita';
        item.append(star);
      }
      item.addEventListener('click', () => {
        draft.selected = info.id;
        renderProviderList();
        renderProviderDetail();
      });
      return item;
    }));
  }

  function make(tag, props, children) {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    if (children) node.append(...children);
    return node;
  }

  function fieldBlock(labelText, control) {
    return make('div', { className: 'field' }, [make('span', { className: 'field-label', textContent: labelText }), control]);
  }

  function renderProviderDetail() {
    const draft = ui.draft;
    const info = findInfo(state.catalog, draft.selected);
    if (!info) {
      el.providerDetail.replaceChildren();
      return;
    }
    const cfg = draftConfig(info.id);
    const azure = info.kind === 'azure';
    const nodes = [];

    nodes.push(make('div', {}, [
      make('h3', { textContent: info.name }),
      make('p', { className: 'hint', textContent: info.description }),
    ]));

    const enabled = make('input', { type: 'checkbox', id: 'pEnabled', checked: !!cfg.enabled });
    enabled.addEventListener('change', () => {
      cfg.enabled = enabled.checked;
      renderProviderList();
    });
    nodes.push(make('label', { className: 'check' }, [enabled, make('b', { textContent: 'Mostra nella schermata principale' })]));

    if (info.needs_key || info.id === 'custom') {
      const key = make('input', {
        type: 'password', id: 'pKey', autocomplete: 'off', spellcheck: false,
        placeholder: 'Incolla qui la chiave API', value: cfg.api_key || '',
      });
      const toggle = make('button', { type: 'button', id: 'pKeyToggle', className: 'btn ghost', textContent: 'Mostra' });
      toggle.addEventListener('click', () => {
        const show = key.type === 'password';
        key.type = show ? 'text' : 'password';
        toggle.textContent = show ? 'Nascondi' : 'Mostra';
      });
      key.addEventListener('input', () => {
        cfg.api_key = key.value.trim();
        if (cfg.api_key && !cfg.enabled) {
          cfg.enabled = true;
          enabled.checked = true;
        }
        if (cfg.api_key && !draft.settings.active_provider) {
          draft.settings.active_provider = info.id;
          updateDefaultButton(info.id);
        }
        renderProviderList();
      });
      const label = 'Chiave API' + (info.needs_key ? '' : ' (facoltativa)');
      nodes.push(fieldBlock(label, make('div', { className: 'input-row' }, [key, toggle])));
    }

    if (info.key_url) {
      const link = make('button', {
        type: 'button', id: 'pKeyLink', className: 'btn link',
        textContent: (info.needs_key ? 'Ottieni una chiave API' : 'Scarica / informazioni') + ' ↗',
      });
      link.addEventListener('click', () => {
        Promise.resolve().then(() => norvex.opener.openUrl(info.key_url))
          .catch((err) => toast(errorText(err), true));
      });
      nodes.push(make('div', {}, [link]));
    }

    const model = make('input', {
      type: 'text', id: 'pModel', spellcheck: false, value: cfg.model || '',
      placeholder: info.default_model || (azure ? 'es. gpt-5-mini' : 'nome del modello'),
    });
    model.setAttribute('list', 'pModelList');
    const list = make('datalist', { id: 'pModelList' });
    fillModelList(list, info, cfg);
    model.addEventListener('input', () => {
      cfg.model = model.value.trim();
      renderProviderList();
    });
    const modelRow = make('div', { className: 'input-row' }, [model, list]);
    const test = make('div', { id: 'pTest', className: 'test-result' });
    if (!azure) {
      const load = make('button', { type: 'button', id: 'pLoadModels', className: 'btn ghost', textContent: 'Carica modelli' });
      load.addEventListener('click', () => loadModels(info, cfg, load, test));
      modelRow.append(load);
    }
    nodes.push(fieldBlock(azure ? 'Nome del deployment' : 'Modello', modelRow));
    nodes.push(make('p', {
      className: 'hint',
      textContent: azure
        ? 'Il nome che hai dato al deployment del modello nel portale Azure AI Foundry.'
        : `Lascia vuoto per usare quello predefinito${info.default_model ? ` (${info.default_model})` : ''}. "Carica modelli" verifica anche che la chiave funzioni.`,
    }));

    const base = make('input', {
      type: 'url', id: 'pBase', spellcheck: false, value: cfg.base_url || '',
      placeholder: info.default_base_url
        || (azure ? 'https://nome-risorsa.openai.azure.com' : 'https://…/v1'),
    });
    base.addEventListener('input', () => {
      cfg.base_url = base.value.trim();
      renderProviderList();
    });
    nodes.push(fieldBlock(azure ? 'Endpoint della risorsa Azure' : 'Endpoint (avanzato)', base));

    if (azure) {
      const ver = make('input', { type: 'text', id: 'pVer', className: 'narrow', value: cfg.api_version || '', placeholder: '2024-10-21' });
      ver.addEventListener('input', () => { cfg.api_version = ver.value.trim(); });
      nodes.push(fieldBlock('Versione API', ver));
    }

    const def = make('button', { type: 'button', id: 'pDefault', className: 'btn ghost' });
    def.addEventListener('click', () => {
      draft.settings.active_provider = info.id;
      cfg.enabled = true;
      renderProviderList();
      renderProviderDetail();
    });
    nodes.push(make('div', {}, [def]));
    nodes.push(test);

    el.providerDetail.replaceChildren(...nodes);
    updateDefaultButton(info.id);
  }

  function updateDefaultButton(id) {
    const def = $('pDefault');
    if (!def) return;
    const isDefault = ui.draft.settings.active_provider === id;
    def.disabled = isDefault;
    def.textContent = isDefault ? '★ AI predefinita' : 'Usa come predefinita';
  }

  function fillModelList(list, info, cfg) {
    list.replaceChildren(...mergeModels(info.suggested_models, cfg._models)
      .map((m) => make('option', { value: m })));
  }

  // The listing belongs to the provider that asked: its models are kept on that provider's
  // draft configuration, and shown only if its detail is still the one on screen.
  async function loadModels(info, cfg, button, line) {
    const draft = ui.draft;
    button.disabled = true;
    line.className = 'test-result';
    line.textContent = 'Contatto il servizio…';
    const config = Object.assign({}, cfg);
    delete config._models;
    let text;
    let ok;
    try {
      const models = await invoke('list_models', { providerId: info.id, config });
      cfg._models = models;
      ok = true;
      text = `✓ Connessione riuscita: ${models.length} modelli disponibili. Clicca nel campo Modello per sceglierne uno.`;
    } catch (err) {
      ok = false;
      text = '✕ ' + errorText(err);
    }
    button.disabled = false;
    if (ui.draft !== draft || draft.selected !== info.id || !line.isConnected) return;
    line.className = ok ? 'test-result ok' : 'test-result err';
    line.textContent = text;
    const list = $('pModelList');
    if (list) fillModelList(list, info, cfg);
  }

  function renderCategoriesEditor() {
    const draft = ui.draft;
    el.categoriesList.replaceChildren(...draft.categories.map((category) => {
      const label = make('input', { type: 'text', className: 'cat-label', placeholder: 'Nome categoria', value: category.label });
      label.addEventListener('input', () => { category.label = label.value; });
      const remove = make('button', { type: 'button', className: 'btn ghost small danger cat-remove', textContent: 'Elimina' });
      remove.addEventListener('click', () => {
        draft.categories = draft.categories.filter((c) => c !== category);
        renderCategoriesEditor();
      });
      const prompt = make('textarea', {
        className: 'cat-prompt', placeholder: 'Prompt: come deve essere riorganizzato il testo…', value: category.prompt,
      });
      prompt.addEventListener('input', () => { category.prompt = prompt.value; });
      return make('div', { className: 'category-card' }, [make('div', { className: 'cat-head' }, [label, remove]), prompt]);
    }));
  }

  function addCategory() {
    ui.draft.categories.push({ id: '', label: 'Nuova categoria', prompt: '' });
    renderCategoriesEditor();
    const labels = el.categoriesList.querySelectorAll('.cat-label');
    const last = labels[labels.length - 1];
    last.focus();
    last.select();
  }

  async function resetCategories() {
    const draft = ui.draft;
    if (!(await confirmBox('Sostituire le categorie attuali con quelle predefinite?'))) return;
    try {
      const defaults = await invoke('default_categories');
      if (ui.draft !== draft) return;
      draft.categories = defaults;
      renderCategoriesEditor();
    } catch (err) {
      toast(errorText(err), true);
    }
  }

  async function saveSettings() {
    const draft = ui.draft;
    const categories = assignCategoryIds(draft.categories);
    if (categories.length === 0) {
      switchSettingsTab('tabCategories');
      toast('Deve rimanere almeno una categoria.', true);
      return;
    }
    const settings = deepCopy(draft.settings);
    settings.strict_markdown = el.strictMarkdown.checked;
    settings.copy_context_enabled = el.copyContextEnabled.checked;
    settings.copy_context_text = el.copyContextText.value;
    settings.timeout_secs = parseTimeout(el.timeoutSecs.value);
    for (const id of Object.keys(settings.providers)) delete settings.providers[id]._models;
    settings.active_provider = fallbackActiveProvider(state.catalog, settings);

    el.saveSettings.disabled = true;
    try {
      state.categories = await invoke('save_categories', { categories });
      state.settings = await invoke('save_settings', { settings });
    } catch (err) {
      fillCategories();
      el.saveSettings.disabled = false;
      errorBox(`Errore nel salvataggio delle impostazioni: ${errorText(err)}`);
      return;
    }
    el.saveSettings.disabled = false;
    fillCategories();
    fillProviders();
    if (ui.draft === draft) closeModal('settingsOverlay');
    toast('Impostazioni salvate.');
  }

  // ---------------------------------------------------------------- keys and wiring

  function onKeyDown(event) {
    const mod = isMac ? event.metaKey : event.ctrlKey;
    if (mod && event.key === 'Enter') {
      event.preventDefault();
      runFormat();
    } else if (mod && (event.key === 'h' || event.key === 'H')) {
      event.preventDefault();
      toggleHistory();
    } else if (mod && event.key === ',') {
      event.preventDefault();
      openSettings('tabProviders');
    } else if (event.key === 'Escape') {
      const open = ['sendPreviewOverlay', 'historyDetailOverlay', 'settingsOverlay'].find(isOpen);
      if (open) closeModal(open);
      else if (!el.historyPanel.classList.contains('hidden')) toggleHistory(false);
      else if (state.running) cancelRun();
    }
  }

  function wire() {
    document.addEventListener('keydown', onKeyDown);

    el.category.addEventListener('change', saveQuickSettings);
    el.provider.addEventListener('change', () => {
      updateFormatLabel();
      saveQuickSettings();
    });
    el.goConfigure.addEventListener('click', () => openSettings('tabProviders'));
    el.inputText.addEventListener('input', updateCounters);
    el.formatBtn.addEventListener('click', runFormat);
    el.cancelBtn.addEventListener('click', cancelRun);
    el.previewSend.addEventListener('click', openSendPreview);

    document.querySelectorAll('.result-pane .tab').forEach((tab) => {
      tab.addEventListener('click', () => setView(tab.dataset.view));
    });
    el.outputText.addEventListener('input', onOutputEdited);
    el.outputStream.addEventListener('mousedown', editLightOutput);
    el.outputStream.addEventListener('focus', editLightOutput);
    el.outputText.addEventListener('paste', onOutputPaste);
    el.copyOutput.addEventListener('click', () => copyOutput(false));
    el.copyForAi.addEventListener('click', () => copyOutput(true));
    el.exportOutput.addEventListener('click', exportOutput);
    el.saveHistory.addEventListener('click', () => saveToHistory(false));
    for (const view of [el.previewPane, el.detailOutput]) {
      view.addEventListener('click', onRenderedClick);
    }

    el.addPhrase.addEventListener('click', addPhrase);
    el.newPhraseText.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        addPhrase();
      }
    });
    el.newPhrasePos.querySelectorAll('button').forEach((button) => {
      button.addEventListener('click', () => {
        ui.newPhrasePos = button.dataset.position === 'head' ? 'head' : 'tail';
        el.newPhrasePos.querySelectorAll('button').forEach((b) => b.classList.toggle('on', b === button));
      });
    });

    el.toggleHistory.addEventListener('click', () => toggleHistory());
    el.closeHistory.addEventListener('click', () => toggleHistory(false));
    el.historySearch.addEventListener('input', renderHistory);
    el.historyList.addEventListener('click', onHistoryListClick);
    el.exportAllHistory.addEventListener('click', exportAllHistory);
    el.clearHistory.addEventListener('click', clearHistory);
    el.exportSingleEntry.addEventListener('click', exportSingleEntry);
    el.copyDetailOutput.addEventListener('click', copyDetailOutput);
    el.loadDetailIntoEditor.addEventListener('click', loadDetailIntoEditor);

    el.openSettings.addEventListener('click', () => openSettings('tabProviders'));
    document.querySelectorAll('#settingsOverlay .stab').forEach((button) => {
      button.addEventListener('click', () => switchSettingsTab(button.dataset.tab));
    });
    el.addCategory.addEventListener('click', addCategory);
    el.resetCategories.addEventListener('click', resetCategories);
    el.saveSettings.addEventListener('click', saveSettings);

    document.querySelectorAll('[data-close]').forEach((control) => {
      control.addEventListener('click', () => closeModal(control.dataset.close));
    });
    ['historyDetailOverlay', 'sendPreviewOverlay'].forEach((id) => {
      $(id).addEventListener('mousedown', (event) => {
        if (event.target === event.currentTarget) closeModal(id);
      });
    });
  }

  // ---------------------------------------------------------------- start-up

  async function start() {
    el.modKey.textContent = isMac ? '⌘' : 'Ctrl';
    try {
      state.appInfo = await invoke('get_app_info');
      el.appVersion.textContent = `v${state.appInfo.version}`;
      const [catalog, settings, categories, phrases, history] = await Promise.all([
        invoke('get_catalog'), invoke('load_settings'), invoke('load_categories'),
        invoke('load_phrases'), invoke('load_history'),
      ]);
      Object.assign(state, { catalog, settings, categories, phrases, history });
    } catch (err) {
      errorBox(`Errore durante l'avvio: ${errorText(err)}`);
      return;
    }
    wire();
    fillCategories();
    fillProviders();
    renderPhrases();
    renderHistory();
    updateCounters();
    if (state.appInfo.legacy_imported) {
      toast('Importati storico, categorie e chiave Gemini dal vecchio Corvello.');
    }
    if (offeredProviders(state.catalog, state.settings).length === 0) {
      setStatus("Configura almeno un'AI per iniziare (Impostazioni → AI e chiavi API).");
    }
    el.inputText.focus();
  }

  // End-to-end tests and benchmarks read the page's state through this handle.
  window.__norvexPage = { state, ui, renderMarkdown, sanitizeAiOutput, toggleHistory, renderHistory };

  start();
}());
