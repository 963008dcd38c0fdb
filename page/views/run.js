// A formatting run: its guards, the call to the core with its event channel, the status line while
// the reply streams into the output box, and the run's three endings (done, cancelled, failed).
import { store } from '../store.js';
import { invoke, openChannel } from '../core.js';
import { $, confirmBox, errorBox, setStatus, toast, uid } from '../ui.js';
import {
  beginStream, endStream, isStreaming, outputValue, pushFragment, refreshPreview, setOutputText,
  showReasoning, updateOutputCounter,
} from './output.js';
import { chosenProviderId, focusInput, inputText, systemPrompt } from './source.js';
import { holdsUnsavedReply, saveToHistory, setLastRun } from './result.js';
import { openSettings } from './settings.js';
import { composeUserText } from '../lib/prompt.js';
import {
  configOf, effectiveModelOf, findInfo, isConfiguredWith, providerNameIn, shortName,
} from '../lib/providers.js';
import { LeadingReasoning, withoutLeadingReasoning } from '../lib/reasoning.js';
import {
  errorText, formatNumber, isBlank, sanitizeAiOutput,
} from '../lib/text.js';

const CANCELLED = '__cancelled__';
const TICK_MS = 500;

const formatButton = $('formatBtn');
const cancelButton = $('cancelBtn');
const outputBox = $('outputText');

// The run going on: {name, model, started, received, warnings, stream, reasoning, writing
// (announced)}. `received` counts the characters of the document, not of a reasoning model's
// thinking before it.
let current = null;
let ticker = 0;

export function mountRun() {
  store.watch(['running'], showRunning);
  formatButton.addEventListener('click', runFormat);
  cancelButton.addEventListener('click', cancelRun);
}

// The button pressed to start or stop a run goes away meanwhile: its focus moves to the other.
function showRunning() {
  const on = !!store.running;
  const pressed = on ? formatButton : cancelButton;
  const hadFocus = document.activeElement === pressed;
  formatButton.disabled = on;
  cancelButton.classList.toggle('hidden', !on);
  outputBox.readOnly = on;
  if (hadFocus) (on ? cancelButton : formatButton).focus();
}

function tick() {
  const run = current;
  if (!run) return;
  const seconds = Math.round((Date.now() - run.started) / 1000);
  const writing = run.received > 0;
  // Announced once when the run starts waiting and once when the reply starts arriving.
  setStatus(writing
    ? `${run.name} sta scrivendo… ${formatNumber(run.received)} caratteri · ${seconds}s`
    : `In attesa di ${run.name} (${run.model})… ${seconds}s`, 'busy', run.writing !== writing);
  run.writing = writing;
}

// A reasoning model's thinking before the document never reaches the box: while it streams, the
// box shows only the "Ragionamento…" line (lib/reasoning.js).
function addToDocument(run, text) {
  if (!text) return;
  const first = run.received === 0;
  run.received += text.length;
  pushFragment(run.stream, text);
  // The status says "writing" as soon as the first text shows, not at the next tick.
  if (first && ticker) tick();
}

function onStreamEvent(run, message) {
  if (!message || !isStreaming(run.stream)) return;
  if (message.type === 'delta' && typeof message.text === 'string') {
    addToDocument(run, run.reasoning.push(message.text));
    showReasoning(run.reasoning.inReasoning);
  } else if (message.type === 'warning' && typeof message.message === 'string') {
    run.warnings.push(message.message);
  }
}

export async function runFormat() {
  if (store.running) return;
  const input = inputText().trim();
  if (!input) {
    toast('Scrivi o incolla prima il testo da riorganizzare.', true);
    focusInput();
    return;
  }
  const providerId = chosenProviderId();
  if (!providerId) {
    openSettings('tabProviders');
    return;
  }
  const info = findInfo(store.catalog, providerId);
  if (!isConfiguredWith(info, configOf(store.settings, providerId))) {
    toast(`${providerNameIn(store.catalog, providerId)} non è ancora configurato: inserisci la chiave API.`, true);
    openSettings('tabProviders', providerId);
    return;
  }
  if (!isBlank(outputValue()) && holdsUnsavedReply()) {
    const overwrite = await confirmBox(
      'Il testo nel riquadro Markdown non è stato salvato nello storico. Sovrascriverlo?');
    if (!overwrite || store.running) return;
  }

  const sys = systemPrompt();
  const userText = composeUserText(store.phrases, input);
  const model = effectiveModelOf(info, configOf(store.settings, providerId));
  const name = shortName(providerNameIn(store.catalog, providerId));
  const requestId = uid();
  const run = {
    name, model, started: Date.now(), received: 0, warnings: [], stream: null, writing: null,
    reasoning: new LeadingReasoning(),
  };
  store.setRunning({ requestId, providerId });
  current = run;
  run.stream = beginStream();
  updateOutputCounter();
  tick();
  ticker = setInterval(tick, TICK_MS);

  const channel = openChannel((message) => onStreamEvent(run, message));
  let outcome;
  try {
    outcome = { ok: true, text: await invoke('format_text', {
      requestId, providerId, systemPrompt: sys, userText, onEvent: channel,
    }) };
  } catch (err) {
    outcome = { ok: false, error: errorText(err) };
  }
  // A reply that was all reasoning holds no document: the service's empty-reply sentence.
  if (outcome.ok && isBlank(withoutLeadingReasoning(String(outcome.text)))) {
    const fullName = providerNameIn(store.catalog, providerId);
    outcome = { ok: false, error: `${fullName} ha restituito una risposta vuota.` };
  }

  clearInterval(ticker);
  ticker = 0;
  addToDocument(run, run.reasoning.end());
  showReasoning(false);
  const scrollTop = await endStream(run.stream);
  current = null;
  const seconds = Math.round((Date.now() - run.started) / 1000);
  setOutputText(outcome.ok ? sanitizeAiOutput(String(outcome.text)) : run.stream.text, scrollTop);
  // The preview of the finished text, whole, before the history is saved.
  refreshPreview();

  if (outcome.ok) {
    setLastRun({ providerId, model, inputText: input, sentText: userText, unsaved: false });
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
    setLastRun({ providerId, model, inputText: input, sentText: userText, unsaved: true });
  } else {
    setStatus(`Errore: ${outcome.error}`, 'err');
    errorBox(outcome.error);
  }

  store.setRunning(null);
  updateOutputCounter();
}

export function cancelRun() {
  if (!store.running) return;
  invoke('cancel_request', { requestId: store.running.requestId }).catch(() => {});
}
