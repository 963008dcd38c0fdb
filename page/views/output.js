// The Markdown box of the result pane: the text box (#outputText), its read-only view
// (#outputStream) that a run streams into and that stands in for the box while a long text is
// only looked at, the rendered preview (#previewPane), the tabs between them and the counter.
// The value of the text box is always the text that copy, export and save use.
import {
  $, FRAME_BUDGET_MS, WORKER_RENDER_CHARS, appendRenderedParts, chooseWithArrows, guardRenderedView, loadMarkdown,
  markChosen, markdownLoaded, renderMarkdown, renderOffThread,
} from '../ui.js';
import { isBlank, normalizeBreaks, outputCounterText } from '../lib/text.js';
import { nextPartEnd } from '../lib/markdown-parts.js';

const PREVIEW_THROTTLE_MS = 250;
// While a run streams, the preview renders the reply in parts of about this many characters, for
// at most FRAME_BUDGET_MS before it lets the page take a key press and draw a frame.
const PREVIEW_PART_CHARS = 8192;
const FOLLOW_BOTTOM_PX = 60;
const STREAM_CHUNK = 8192;
// From this length on, the output box shows its text through the read-only view until it is
// edited: a text box lays out its whole value at once, about half a second for a megabyte.
const LIGHT_VIEW_CHARS = 100000;

const textBox = $('outputText');
const lightView = $('outputStream');
const previewPane = $('previewPane');
const counter = $('outputCount');
const reasoningNote = $('reasoningNote');
const tabs = document.querySelectorAll('.result-pane .tab');
const tabPanel = $('outputPanel');

let view = 'raw';
// The preview of the run streaming, if shown: {rendered (characters in finished parts), tail (the
// element holding the rest, rendered again as it grows), tailText, queued}.
let livePreview = null;
// The run streaming into the view, if any: {text, pending, flushQueued, follow}.
let stream = null;
// The text piece of the read-only view being extended, and its length; the text the view shows.
let lightPiece = null;
let lightPieceLength = 0;
let lightText = '';
// Whether the view stands in for the box: a long text put in it, or shown again after the preview,
// until the user goes to edit it.
let lightOutput = false;
// Where the text box being edited was scrolled when the preview was shown.
let editedScrollTop = 0;
// Counts the preview's renders and runs: a worker's answer is shown only if nothing has been drawn
// or started since it was asked for.
let previewGeneration = 0;

export function mountOutput() {
  tabs.forEach((tab) => {
    tab.addEventListener('click', () => setView(tab.dataset.view));
  });
  chooseWithArrows(tabs[0].parentElement, '.tab');
  lightView.addEventListener('mousedown', editLightOutput);
  lightView.addEventListener('focus', editLightOutput);
  guardRenderedView(previewPane);
  updateOutputCounter();
}

// While a run streams, the reply so far lives in the stream; the box receives it when it ends.
export function outputValue() {
  return stream ? stream.text : textBox.value;
}

export function updateOutputCounter() {
  counter.textContent = outputCounterText(outputValue());
}

// A text box lays out its whole value again on every change, which makes a long reply cost more
// with each fragment. While a run streams, the read-only box is therefore shown as a block of
// small text pieces, where a fragment only touches the last piece. Fragments handed over in one
// delivery are written together, and the view is measured and scrolled at most once per frame,
// so appending never waits for a layout.
export function beginStream() {
  stream = { text: '', pending: [], flushQueued: false, follow: null };
  setOutputText('');
  livePreview = null;
  previewGeneration++;
  previewPane.replaceChildren();
  previewPane.removeAttribute('aria-busy');
  return stream;
}

// The quiet line shown while a reasoning model thinks; a live region, so it is said once when it
// appears.
export function showReasoning(on) {
  const text = on ? 'Ragionamento…' : '';
  if (reasoningNote.textContent !== text) reasoningNote.textContent = text;
}

export function isStreaming(run) {
  return stream === run;
}

export function pushFragment(run, text) {
  run.pending.push(text);
  if (!run.flushQueued) {
    run.flushQueued = true;
    queueMicrotask(() => flushStream(run));
  }
}

// A carriage return that ends a delivery is held back until the next one (or the end of the
// run): it may be the first half of a CR LF pair, which is one line break, not two.
function flushStream(run, final = false) {
  run.flushQueued = false;
  if (run.pending.length === 0 || stream !== run) return;
  let joined = run.pending.join('');
  run.pending = [];
  if (!final && joined.endsWith('\r')) {
    run.pending.push('\r');
    joined = joined.slice(0, -1);
    if (!joined) return;
  }
  if (run.follow === null) {
    run.follow = lightView.scrollHeight - lightView.scrollTop - lightView.clientHeight < FOLLOW_BOTTOM_PX;
    requestAnimationFrame(() => {
      if (run.follow && stream === run) lightView.scrollTop = lightView.scrollHeight;
      run.follow = null;
    });
  }
  const text = normalizeBreaks(joined);
  run.text += text;
  appendToLightView(text);
  lightText = run.text;
  counter.textContent = outputCounterText(run.text);
  // Until the renderer is loaded, the preview's own render starts the live preview once it is.
  if (view === 'preview' && markdownLoaded()) queueLivePreview(PREVIEW_THROTTLE_MS);
}

// Writes what is left of the stream and lets the last fragments be drawn; then the stream is over
// and the box may take in the whole reply. Resolves with the scroll position for setOutputText:
// the end if the view was following the reply.
export async function endStream(run) {
  flushStream(run, true);
  await nextFrame();
  stream = null;
  const followed = lightView.scrollHeight - lightView.scrollTop - lightView.clientHeight < FOLLOW_BOTTOM_PX;
  return followed ? Infinity : lightView.scrollTop;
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

// The read-only view is a block of text pieces of at least STREAM_CHUNK characters that end at a
// line feed: appending touches only the last piece, cutting between pieces never breaks a line,
// and a piece out of sight is neither laid out nor painted.
function appendToLightView(text) {
  while (text) {
    if (!lightPiece) {
      lightPiece = document.createElement('div');
      lightPieceLength = 0;
      lightView.append(lightPiece);
    }
    const cut = text.indexOf('\n', Math.max(0, STREAM_CHUNK - lightPieceLength - 1));
    const part = cut < 0 ? text : text.slice(0, cut + 1);
    lightPiece.append(part);
    lightPieceLength += part.length;
    text = text.slice(part.length);
    if (cut >= 0) lightPiece = null;
  }
}

function clearLightView() {
  lightView.replaceChildren();
  lightView.scrollTop = 0;
  lightPiece = null;
  lightPieceLength = 0;
  lightText = '';
}

// Puts a text into the output box, shown through the read-only view when it is long; scrollTop
// Infinity scrolls to the end. A long reply usually ends as the very text it streamed into the
// view: the view is then kept as it is, since building it again would hold the page's thread (and
// the key presses waiting for it) for the whole text's pieces and their layout.
export function setOutputText(text, scrollTop = 0) {
  textBox.value = text;
  showLongTextLight(text);
  showOutputView();
  const box = lightOutput ? lightView : textBox;
  box.scrollTop = scrollTop === Infinity ? box.scrollHeight : scrollTop;
}

// Sets whether `text`, the box's value, is shown through the read-only view (when it is long), and
// fills the view unless it holds that text already.
function showLongTextLight(text) {
  lightOutput = text.length >= LIGHT_VIEW_CHARS;
  if (!lightOutput || lightText !== text) {
    clearLightView();
    if (lightOutput) appendToLightView(text);
    lightText = lightOutput ? text : '';
  }
}

// The user goes to edit a long text shown through the read-only view: the text box takes its
// place at the same scroll position, with the caret where the click landed.
function editLightOutput(event) {
  if (!lightOutput || stream) return;
  let caret = null;
  if (event.type === 'mousedown') {
    if (event.button !== 0) return;
    event.preventDefault();
    caret = lightViewOffsetAt(event.clientX, event.clientY);
  }
  const top = lightView.scrollTop;
  lightOutput = false;
  clearLightView();
  showOutputView();
  textBox.focus({ preventScroll: true });
  textBox.scrollTop = top;
  if (caret !== null) textBox.setSelectionRange(caret, caret);
}

// The offset in the whole text of the point (x, y) of the read-only view, or null.
function lightViewOffsetAt(x, y) {
  const range = document.caretRangeFromPoint ? document.caretRangeFromPoint(x, y) : null;
  if (!range || !lightView.contains(range.startContainer)) return null;
  const walker = document.createTreeWalker(lightView, NodeFilter.SHOW_TEXT);
  let offset = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node === range.startContainer) return offset + range.startOffset;
    offset += node.length;
  }
  return null;
}

// The preview of a streaming reply: the whole text rendered again with every delivery would cost
// more as the reply grows (seconds for a megabyte) and hold up key presses meanwhile. Finished
// parts (lib/markdown-parts.js) are rendered once each, a few per frame within a time budget, and
// only the unfinished rest is rendered again. The finished reply is rendered whole by
// refreshPreview.
// A run's first fragments wait for the throttle like the rest: a short reply is then rendered
// once, when it ends, instead of also at its first delivery.
// The pane is busy until the finished reply's preview is in place.
function startLivePreview(delay = 0) {
  livePreview = { rendered: 0, tail: document.createElement('div'), tailText: '', queued: false };
  previewPane.replaceChildren(livePreview.tail);
  previewPane.setAttribute('aria-busy', 'true');
  queueLivePreview(delay);
}

function queueLivePreview(delay) {
  if (!livePreview) {
    startLivePreview(delay);
    return;
  }
  const live = livePreview;
  if (live.queued) return;
  live.queued = true;
  setTimeout(() => requestAnimationFrame(() => {
    live.queued = false;
    if (livePreview === live && stream && view === 'preview') renderLivePreview(live);
  }), delay);
}

function renderLivePreview(live) {
  const text = stream.text;
  const started = performance.now();
  for (let end = nextPartEnd(text, live.rendered, PREVIEW_PART_CHARS); end >= 0;
    end = nextPartEnd(text, live.rendered, PREVIEW_PART_CHARS)) {
    if (performance.now() - started >= FRAME_BUDGET_MS) {
      queueLivePreview(0);  // the rest at the next frame
      return;
    }
    const part = document.createElement('div');
    part.className = 'md-part';
    part.innerHTML = renderMarkdown(text.slice(live.rendered, end));
    live.tail.before(part);
    live.rendered = end;
  }
  const tail = text.slice(live.rendered);
  if (tail !== live.tailText) {
    live.tailText = tail;
    live.tail.innerHTML = renderMarkdown(tail);
  }
}

function renderPreview() {
  if (!markdownLoaded()) {
    loadMarkdown().then(() => {
      if (view === 'preview') renderPreview();
    });
    return;
  }
  const generation = ++previewGeneration;
  previewPane.removeAttribute('aria-busy');
  if (stream) {
    startLivePreview();
    return;
  }
  livePreview = null;
  const text = outputValue();
  if (isBlank(text)) {
    const empty = document.createElement('div');
    empty.className = 'empty';
    empty.textContent = 'Nessun contenuto da mostrare.';
    previewPane.replaceChildren(empty);
  } else if (text.length < WORKER_RENDER_CHARS) {
    previewPane.innerHTML = renderMarkdown(text);
  } else {
    // What the preview shows meanwhile (the parts drawn while the reply streamed, or the text
    // before an edit) stays until the whole text is in place, and the pane is busy.
    previewPane.setAttribute('aria-busy', 'true');
    renderOffThread(text).then((parts) => {
      if (generation === previewGeneration) showWholePreview(parts, generation);
    });
  }
}

// The whole preview of a long text is put in place a part at a time (appendRenderedParts); what
// the pane showed meanwhile (the parts drawn while the reply streamed, or the text before an edit)
// stays above them until the last is in place, and goes then. A reader who was at the end of what
// the pane showed stays at the end.
function showWholePreview(parts, generation) {
  const shown = [...previewPane.childNodes];
  const followEnd = shown.length > 0
    && previewPane.scrollHeight - previewPane.scrollTop - previewPane.clientHeight < FOLLOW_BOTTOM_PX;
  appendRenderedParts(previewPane, parts, () => generation === previewGeneration).then((complete) => {
    if (!complete) return;
    for (const node of shown) node.remove();
    if (followEnd) previewPane.scrollTop = previewPane.scrollHeight;
    previewPane.removeAttribute('aria-busy');
  });
}

// Draws the preview again now if it is the tab shown, instead of at the next throttled turn.
export function refreshPreview() {
  livePreview = null;
  previewGeneration++;
  if (view === 'preview') renderPreview();
}

// Shows the tab already chosen again, after the box was given a text of its own.
export function refreshView() {
  setView(view);
}

function setView(next) {
  const from = view;
  view = next === 'preview' ? 'preview' : 'raw';
  const chosen = [...tabs].find((tab) => tab.dataset.view === view);
  tabs.forEach((tab) => {
    tab.classList.toggle('on', tab === chosen);
  });
  markChosen(tabs, chosen, 'aria-selected');
  tabPanel.setAttribute('aria-labelledby', chosen.id);
  const editing = !stream && !lightOutput;
  if (from === 'raw' && view === 'preview' && editing) editedScrollTop = textBox.scrollTop;
  // A long text being edited comes back through the read-only view, where the user left it: the
  // text box, shown again, would lay out its whole value first (0.2-0.7 s for 150-400 KB).
  const backToLight = from === 'preview' && view === 'raw' && editing;
  if (backToLight) showLongTextLight(textBox.value);
  showOutputView();
  if (backToLight && lightOutput) lightView.scrollTop = editedScrollTop;
  // A whole render under way is dropped when the preview is left: it would go on filling the
  // hidden pane while the user works on the text, and showing the preview renders it again anyway.
  if (view === 'preview') renderPreview();
  else previewGeneration++;
}

function showOutputView() {
  const light = !!stream || lightOutput;
  textBox.classList.toggle('hidden', view !== 'raw' || light);
  lightView.classList.toggle('hidden', view !== 'raw' || !light);
  lightView.tabIndex = lightOutput && !stream ? 0 : -1;
  previewPane.classList.toggle('hidden', view !== 'preview');
}
