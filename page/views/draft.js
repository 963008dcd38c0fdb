// The main window's draft: the text to reorganise, the Markdown box and the category and AI
// chosen come back as they were when the window closed or the process died. The core keeps it in
// its own file (load_draft, save_draft); it is never a history entry.
import { store } from '../store.js';
import { invoke } from '../core.js';
import { $, toast } from '../ui.js';
import { DraftKeeper } from '../lib/draft.js';
import { errorText } from '../lib/text.js';
import { refreshView, outputValue, setOutputText, updateOutputCounter } from './output.js';
import { chosenProviderId, inputText, restoreChoices, setInputText } from './source.js';

const categorySelect = $('category');
const providerSelect = $('provider');

const keeper = new DraftKeeper({
  read: currentDraft,
  save: (draft) => invoke('save_draft', draft),
  onFailure: (err) => toast(`Bozza non salvata: ${errorText(err)}`, true),
});

function currentDraft() {
  return {
    inputText: inputText(),
    outputText: outputValue(),
    category: categorySelect.value,
    provider: chosenProviderId(),
  };
}

// Puts the stored draft back, then keeps it up to date. A text the user typed while the page was
// starting is never replaced, and the draft's texts are then left out together: the old reply
// beside a new text would not belong to it. Choices no longer offered are left as they are.
// `asked` is the stored draft asked for early (askStoredDraft): the core answers in the order it is
// asked, so a draft asked after a long history's load would wait for it.
export async function restoreDraft(asked = askStoredDraft()) {
  const stored = await asked;
  const typed = inputText() !== '' || outputValue() !== '';
  if (stored && !typed) {
    setInputText(stored.inputText);
    setOutputText(stored.outputText);
    updateOutputCounter();
    refreshView();
  }
  if (stored) restoreChoices(stored.category, stored.provider);
  // A window that shows what is stored is not written back until something changes.
  keeper.know(typed ? (stored ?? {}) : currentDraft());
  watchChanges();
  if (typed) keeper.changed();
}

// The stored draft in the page's names, or null when it could not be had.
export async function askStoredDraft() {
  try {
    const d = await invoke('load_draft');
    return {
      inputText: d.input_text, outputText: d.output_text, category: d.category, provider: d.provider,
    };
  } catch (err) {
    console.error('Lettura della bozza non riuscita:', errorText(err));
    return null;
  }
}

function watchChanges() {
  // Typing, pasting and edits anywhere; a choice of category or AI is written at once, as the
  // settings store it at once too and the two should not disagree after a crash.
  document.addEventListener('input', () => keeper.changed(), true);
  document.addEventListener('change', (event) => {
    if (event.target === categorySelect || event.target === providerSelect) keeper.flush();
    else keeper.changed();
  }, true);
  // Texts and choices the page sets itself: a run starting or ending, the lists of choices drawn
  // again (an entry loaded from the history calls draftChanged).
  store.addEventListener('change', () => keeper.changed());
  // The shell awaits this when the window is asked to close, so the last second is written too.
  window.__norvexBeforeClose = () => keeper.flush();
}

// For a text the page puts into the boxes itself.
export function draftChanged() {
  keeper.changed();
}
