// The source pane's choices and text: the category and AI selects (the quick choices, saved as
// they change), the hint shown when no AI is offered, the text to reorganise with its counter, the
// label of the format button and the preview of what a run will send.
import { store } from '../store.js';
import { $, openModal } from '../ui.js';
import {
  configOf, findInfo, formatButtonLabel, offeredProviders, providerOptionLabel,
} from '../lib/providers.js';
import { composeSystemPrompt, composeUserText, currentCategory } from '../lib/prompt.js';
import { errorText, inputCounterText } from '../lib/text.js';

const categorySelect = $('category');
const providerSelect = $('provider');
const noProviderHint = $('noProviderHint');
const inputBox = $('inputText');
const inputCounter = $('inputCount');
const formatLabel = $('formatLabel');

export function mountSource() {
  store.watch(['categories'], fillCategories);
  store.watch(['catalog', 'settings'], fillProviders);
  store.watch(['running'], lockProviderChoice);
  categorySelect.addEventListener('change', saveQuickSettings);
  providerSelect.addEventListener('change', () => {
    updateFormatLabel();
    saveQuickSettings();
  });
  inputBox.addEventListener('input', updateInputCounter);
  $('previewSend').addEventListener('click', openSendPreview);
  updateInputCounter();
}

export function inputText() {
  return inputBox.value;
}

export function setInputText(text) {
  inputBox.value = text;
  updateInputCounter();
}

export function focusInput() {
  inputBox.focus();
}

function updateInputCounter() {
  inputCounter.textContent = inputCounterText(inputBox.value);
}

export function chosenProviderId() {
  return providerSelect.value;
}

export function chosenCategory() {
  return currentCategory(store.categories, categorySelect.value);
}

// Puts back the category and the AI of a draft where they are still offered and stores them as
// the user's quick choices, so the settings agree with what the window shows.
export function restoreChoices(categoryId, providerId) {
  const offered = (select, value) => !!value && [...select.options].some((o) => o.value === value);
  let changed = false;
  if (offered(categorySelect, categoryId) && categorySelect.value !== categoryId) {
    categorySelect.value = categoryId;
    changed = true;
  }
  if (!providerSelect.disabled && offered(providerSelect, providerId) && providerSelect.value !== providerId) {
    providerSelect.value = providerId;
    updateFormatLabel();
    changed = true;
  }
  if (changed) saveQuickSettings();
}

// Selects the category an entry of the history was made with (by label, or by id), if it exists.
export function chooseCategoryOf(entry) {
  const match = store.categories.find((c) => c.label === entry.category || c.id === entry.category);
  if (match) categorySelect.value = match.id;
}

export function systemPrompt() {
  return composeSystemPrompt(chosenCategory(), !!store.settings.strict_markdown);
}

// The choice already made stays, when it is still there.
function fillCategories() {
  const remembered = categorySelect.value || (store.settings && store.settings.last_category) || '';
  categorySelect.replaceChildren(...store.categories.map((c) => {
    const option = document.createElement('option');
    option.value = c.id;
    option.textContent = c.label;
    return option;
  }));
  if (store.categories.some((c) => c.id === remembered)) categorySelect.value = remembered;
  else if (store.categories.length) categorySelect.selectedIndex = 0;
}

function fillProviders() {
  const offered = offeredProviders(store.catalog, store.settings);
  noProviderHint.classList.toggle('hidden', offered.length > 0);
  if (offered.length === 0) {
    const option = document.createElement('option');
    option.value = '';
    option.textContent = '— nessuna —';
    providerSelect.replaceChildren(option);
  } else {
    providerSelect.replaceChildren(...offered.map((info) => {
      const option = document.createElement('option');
      option.value = info.id;
      option.textContent = providerOptionLabel(info, configOf(store.settings, info.id));
      return option;
    }));
    const active = store.settings.active_provider;
    providerSelect.value = offered.some((info) => info.id === active) ? active : offered[0].id;
  }
  lockProviderChoice();
  updateFormatLabel();
}

// The AI cannot be changed while a run is going on, nor when none is offered.
function lockProviderChoice() {
  providerSelect.disabled = !!store.running || offeredProviders(store.catalog, store.settings).length === 0;
}

function updateFormatLabel() {
  formatLabel.textContent = formatButtonLabel(findInfo(store.catalog, providerSelect.value));
}

async function saveQuickSettings() {
  const next = Object.assign({}, store.settings);
  if (providerSelect.value) next.active_provider = providerSelect.value;
  if (categorySelect.value) next.last_category = categorySelect.value;
  try {
    await store.saveSettings(next);
  } catch (err) {
    console.error('Salvataggio delle scelte rapide non riuscito:', errorText(err));
  }
}

function openSendPreview() {
  $('previewSystem').textContent = systemPrompt();
  $('previewUser').textContent = composeUserText(store.phrases, inputBox.value) || '(testo vuoto)';
  openModal('sendPreviewOverlay');
}
