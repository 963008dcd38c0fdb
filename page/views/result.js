// The result's actions: copy, copy for another AI, formatted copy, export as Markdown or as a web
// page, print, save to the history; and what the result came from (the last run, or nothing for a
// text written or pasted by hand), which decides how it is saved and whether a new run must ask
// before overwriting it.
import { store } from '../store.js';
import {
  $, HTML_FILTERS, copyFormatted, copyText, eachInSteps, exportTextToFile, loadMarkdown,
  renderMarkdownWhole, renderedDocument, toast,
} from '../ui.js';
import { printPage } from '../core.js';
import { outputValue, updateOutputCounter } from './output.js';
import { chosenCategory, inputText } from './source.js';
import { formattedCopy, standaloneHtml } from '../lib/html-output.js';
import { composeUserText } from '../lib/prompt.js';
import {
  copyForAiText, errorText, exportFileName, makeTitle, sanitizeAiOutput,
} from '../lib/text.js';

const MANUAL_PROVIDER = 'manuale';

const outputBox = $('outputText');
const printCopy = $('printCopy');
let printing = false;

// {providerId, model, inputText, sentText, unsaved} of the run whose reply is in the box, or null.
let lastRun = null;

export function mountResult() {
  outputBox.addEventListener('input', onOutputEdited);
  outputBox.addEventListener('paste', onOutputPaste);
  $('copyOutput').addEventListener('click', () => copyOutput(false));
  $('copyForAi').addEventListener('click', () => copyOutput(true));
  $('copyFormatted').addEventListener('click', copyOutputFormatted);
  $('exportOutput').addEventListener('click', exportOutput);
  $('exportHtml').addEventListener('click', exportOutputHtml);
  $('printOutput').addEventListener('click', printOutput);
  $('saveHistory').addEventListener('click', () => saveToHistory(false));
}

export function setLastRun(run) {
  lastRun = run;
}

// The box holds a reply that is not in the history and that a new run would overwrite.
export function holdsUnsavedReply() {
  return !!(lastRun && lastRun.unsaved);
}

export async function saveToHistory(silent) {
  const input = inputText().trim();
  const output = outputValue().trim();
  if (!input && !output) {
    if (!silent) toast("Non c'è nulla da salvare.", true);
    return false;
  }
  const run = lastRun && lastRun.inputText === input ? lastRun : null;
  const category = chosenCategory();
  try {
    await store.saveHistoryEntry({
      category: category ? category.label : '',
      provider: run ? run.providerId : MANUAL_PROVIDER,
      model: run ? run.model : '',
      inputText: input,
      sentText: run ? run.sentText : composeUserText(store.phrases, input),
      outputMarkdown: output,
      title: makeTitle(input, output),
    });
  } catch (err) {
    toast(`Errore nel salvataggio: ${errorText(err)}`, true);
    return false;
  }
  if (lastRun) lastRun.unsaved = false;
  if (!silent) toast('Salvato nello storico.');
  return true;
}

function copyOutput(forAi) {
  const text = outputValue().trim();
  if (!text) {
    toast("Non c'è ancora nessun Markdown da copiare.", true);
    return;
  }
  if (forAi) {
    copyText(copyForAiText(store.settings, text),
      "Markdown copiato con l'istruzione per il secondo agente AI.");
  } else {
    copyText(text, 'Markdown copiato negli appunti.');
  }
}

// The rendered document as HTML, with the Markdown as its plain text.
async function copyOutputFormatted() {
  const text = outputValue().trim();
  if (!text) {
    toast("Non c'è ancora nessun Markdown da copiare.", true);
    return;
  }
  await loadMarkdown();
  copyFormatted(await formattedCopy((await renderedDocument(text)).nodes, eachInSteps), text,
    'Documento formattato copiato negli appunti.');
}

function exportableText() {
  const text = outputValue().trim();
  if (!text) toast("Non c'è ancora nessun Markdown da esportare.", true);
  return text;
}

function exportOutput() {
  const text = exportableText();
  if (text) exportTextToFile(text + '\n', exportFileName(text));
}

async function exportOutputHtml() {
  const text = exportableText();
  if (!text) return;
  await loadMarkdown();
  const { nodes, heading } = await renderedDocument(text);
  exportTextToFile(await standaloneHtml(nodes, heading, eachInSteps), exportFileName(text, 'html'), HTML_FILTERS);
}

// The rendered result goes into the print copy, the one element the print style sheet shows, for
// as long as the print runs; the window's own view of the page stays as it is.
export async function printOutput() {
  if (printing) return;
  const text = outputValue().trim();
  if (!text) {
    toast("Non c'è ancora nessun Markdown da stampare.", true);
    return;
  }
  printing = true;
  try {
    await loadMarkdown();
    printCopy.innerHTML = await renderMarkdownWhole(text);
    if (await printPage(exportFileName(text, 'pdf').slice(0, -'.pdf'.length))) {
      toast('Documento inviato alla stampa.');
    }
  } catch (err) {
    toast(`Stampa non riuscita: ${errorText(err)}`, true);
  } finally {
    printCopy.replaceChildren();
    printing = false;
  }
}

function onOutputEdited() {
  updateOutputCounter();
  if (lastRun) lastRun.unsaved = true;
}

function onOutputPaste() {
  if (outputBox.readOnly) return;
  setTimeout(async () => {
    outputBox.value = sanitizeAiOutput(outputBox.value);
    updateOutputCounter();
    lastRun = null;
    if (await saveToHistory(true)) toast('Testo incollato e salvato nello storico.');
  }, 0);
}
