// The Norvex page: loads the data into the store, then mounts the views, which draw themselves
// from it, and the keyboard shortcuts; the history follows. The core is reached only through
// window.norvex (core.js).
import { store } from './store.js';
import {
  $, closeModal, errorBox, isOpen, setFocusHome, setStatus, toast, wireModals,
} from './ui.js';
import { askStoredDraft, restoreDraft } from './views/draft.js';
import { mountHistory, isHistoryShown, toggleHistory } from './views/history.js';
import { mountOutput } from './views/output.js';
import { mountPhrases } from './views/phrases.js';
import { mountResult, printOutput } from './views/result.js';
import { cancelRun, mountRun, runFormat } from './views/run.js';
import { mountSettings, openSettings } from './views/settings.js';
import { focusInput, mountSource } from './views/source.js';
import { offeredProviders } from './lib/providers.js';
import { errorText } from './lib/text.js';

const isMac = /Mac/.test(navigator.userAgent);

function onKeyDown(event) {
  const mod = isMac ? event.metaKey : event.ctrlKey;
  if (mod && event.key === 'Enter') {
    event.preventDefault();
    runFormat();
  } else if (mod && (event.key === 'h' || event.key === 'H')) {
    event.preventDefault();
    toggleHistory();
  } else if (mod && (event.key === 'p' || event.key === 'P')) {
    event.preventDefault();
    printOutput();
  } else if (mod && event.key === ',') {
    event.preventDefault();
    openSettings('tabProviders');
  } else if (event.key === 'Escape') {
    const open = ['sendPreviewOverlay', 'historyDetailOverlay', 'settingsOverlay'].find(isOpen);
    if (open) closeModal(open);
    else if (isHistoryShown()) toggleHistory(false);
    else if (store.running) cancelRun();
  }
}

// Nothing is wired when the data cannot be read: the page only shows why.
async function start() {
  $('modKey').textContent = isMac ? '⌘' : 'Ctrl';
  let history;
  let draft;
  try {
    const appInfo = await store.loadAppInfo();
    $('appVersion').textContent = `v${appInfo.version}`;
    const data = store.loadData();
    draft = askStoredDraft();
    // Asked last, answered last: the panel draws the history when it comes, after the focus.
    history = store.loadHistory().then(() => null, (err) => err);
    await data;
  } catch (err) {
    errorBox(`Errore durante l'avvio: ${errorText(err)}`);
    return;
  }
  document.addEventListener('keydown', onKeyDown);
  store.addEventListener('historyerror', ({ detail }) => {
    toast(`Impossibile caricare lo storico: ${errorText(detail)}`, true);
  });
  wireModals();
  setFocusHome($('inputText'));
  mountSource();
  mountPhrases();
  mountHistory();
  mountOutput();
  mountResult();
  mountRun();
  mountSettings();
  await restoreDraft(draft);
  if (store.appInfo.legacy_imported) {
    toast('Importati storico, categorie e chiave Gemini dal vecchio Corvello.');
  }
  if (offeredProviders(store.catalog, store.settings).length === 0) {
    setStatus("Configura almeno un'AI per iniziare (Impostazioni → AI e chiavi API).");
  }
  focusInput();
  const historyError = await history;
  if (historyError) toast(`Impossibile caricare lo storico: ${errorText(historyError)}`, true);
}

start();
