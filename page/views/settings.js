// The settings dialog: the AI services with their keys and models, the categories, the general
// options. It edits a draft copy of the stored settings and categories; only "Salva" stores it.
import { store } from '../store.js';
import { invoke, openUrl } from '../core.js';
import {
  $, chooseWithArrows, closeModal, confirmBox, errorBox, make, markChosen, openModal, toast,
} from '../ui.js';
import { chosenProviderId } from './source.js';
import {
  fallbackActiveProvider, findInfo, isConfiguredWith, mergeModels,
} from '../lib/providers.js';
import { assignCategoryIds, parseTimeout } from '../lib/settings.js';
import { errorText } from '../lib/text.js';

const providerList = $('providerList');
const providerDetail = $('providerDetail');
const categoriesList = $('categoriesList');
const strictMarkdown = $('strictMarkdown');
const timeoutSecs = $('timeoutSecs');
const copyContextEnabled = $('copyContextEnabled');
const copyContextText = $('copyContextText');
const saveButton = $('saveSettings');
const settingsTabs = document.querySelectorAll('#settingsOverlay .stab');

// {settings, categories, selected}: the copies being edited and the service shown in detail.
let draft = null;

export function mountSettings() {
  $('openSettings').addEventListener('click', () => openSettings('tabProviders'));
  $('goConfigure').addEventListener('click', () => openSettings('tabProviders'));
  settingsTabs.forEach((button) => {
    button.addEventListener('click', () => switchSettingsTab(button.dataset.tab));
  });
  chooseWithArrows(settingsTabs[0].parentElement, '.stab');
  chooseWithArrows(providerList, 'li');
  $('addCategory').addEventListener('click', addCategory);
  $('resetCategories').addEventListener('click', resetCategories);
  saveButton.addEventListener('click', saveSettings);
}

function deepCopy(value) {
  return JSON.parse(JSON.stringify(value));
}

export function openSettings(tab, providerId) {
  const settings = deepCopy(store.settings);
  settings.providers = settings.providers || {};
  for (const info of store.catalog) {
    if (!settings.providers[info.id]) {
      settings.providers[info.id] = { enabled: false, api_key: '', model: '', base_url: '', api_version: '' };
    }
  }
  const chosen = providerId || chosenProviderId();
  const selected = findInfo(store.catalog, chosen) ? chosen : (store.catalog[0] ? store.catalog[0].id : '');
  draft = { settings, categories: deepCopy(store.categories), selected };

  strictMarkdown.checked = !!settings.strict_markdown;
  timeoutSecs.value = String(settings.timeout_secs);
  copyContextEnabled.checked = !!settings.copy_context_enabled;
  copyContextText.value = settings.copy_context_text || '';
  $('dataDir').value = (store.appInfo && store.appInfo.data_dir) || '';

  renderProviderList();
  renderProviderDetail();
  renderCategoriesEditor();
  switchSettingsTab(tab || 'tabProviders');
  openModal('settingsOverlay', document.querySelector('#settingsOverlay .stab.on'));
}

function switchSettingsTab(tab) {
  settingsTabs.forEach((button) => {
    button.classList.toggle('on', button.dataset.tab === tab);
  });
  markChosen(settingsTabs, [...settingsTabs].find((button) => button.dataset.tab === tab), 'aria-selected');
  document.querySelectorAll('#settingsOverlay .stab-panel').forEach((panel) => {
    panel.classList.toggle('hidden', panel.id !== tab);
  });
}

function draftConfig(id) {
  return draft.settings.providers[id];
}

// A list to pick from (a listbox): the selected service is its one stop for Tab, and its name
// says what the dot and the star show.
function renderProviderList() {
  const shown = draft;
  const hadFocus = providerList.contains(document.activeElement);
  providerList.replaceChildren(...store.catalog.map((info) => {
    const cfg = draftConfig(info.id);
    const ready = cfg.enabled && isConfiguredWith(info, cfg);
    const isDefault = info.id === shown.settings.active_provider;
    const item = document.createElement('li');
    item.setAttribute('role', 'option');
    item.setAttribute('aria-label',
      info.name + (ready ? ', configurata' : '') + (isDefault ? ', predefinita' : ''));
    if (info.id === shown.selected) item.className = 'sel';
    const dot = document.createElement('span');
    dot.className = ready ? 'dot on' : 'dot';
    const name = document.createElement('span');
    name.className = 'p-name';
    name.textContent = info.name;
    item.append(dot, name);
    if (isDefault) {
      const star = document.createElement('span');
      star.className = 'star';
      star.textContent = '★';
      star.title = 'Predefinita';
      item.append(star);
    }
    item.addEventListener('click', () => {
      shown.selected = info.id;
      renderProviderList();
      renderProviderDetail();
    });
    return item;
  }));
  const items = providerList.querySelectorAll('li');
  const selected = providerList.querySelector('li.sel');
  markChosen(items, selected, 'aria-selected');
  if (hadFocus && selected) selected.focus();
}

// A labelled field: the label names the box with the id `forId`.
function fieldBlock(labelText, control, forId) {
  return make('div', { className: 'field' }, [
    make('label', { className: 'field-label', textContent: labelText, htmlFor: forId }), control]);
}

function renderProviderDetail() {
  const shown = draft;
  const info = findInfo(store.catalog, shown.selected);
  if (!info) {
    providerDetail.replaceChildren();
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
    toggle.setAttribute('aria-controls', 'pKey');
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
      if (cfg.api_key && !shown.settings.active_provider) {
        shown.settings.active_provider = info.id;
        updateDefaultButton(info.id);
      }
      renderProviderList();
    });
    const label = 'Chiave API' + (info.needs_key ? '' : ' (facoltativa)');
    nodes.push(fieldBlock(label, make('div', { className: 'input-row' }, [key, toggle]), 'pKey'));
  }

  if (info.key_url) {
    const link = make('button', {
      type: 'button', id: 'pKeyLink', className: 'btn link',
      textContent: (info.needs_key ? 'Ottieni una chiave API' : 'Scarica / informazioni') + ' ↗',
    });
    link.addEventListener('click', () => {
      openUrl(info.key_url).catch((err) => toast(errorText(err), true));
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
  test.setAttribute('role', 'status');
  if (!azure) {
    const load = make('button', { type: 'button', id: 'pLoadModels', className: 'btn ghost', textContent: 'Carica modelli' });
    load.addEventListener('click', () => loadModels(info, cfg, load, test));
    modelRow.append(load);
  }
  nodes.push(fieldBlock(azure ? 'Nome del deployment' : 'Modello', modelRow, 'pModel'));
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
  nodes.push(fieldBlock(azure ? 'Endpoint della risorsa Azure' : 'Endpoint (avanzato)', base, 'pBase'));

  if (azure) {
    const ver = make('input', { type: 'text', id: 'pVer', className: 'narrow', value: cfg.api_version || '', placeholder: '2024-10-21' });
    ver.addEventListener('input', () => { cfg.api_version = ver.value.trim(); });
    nodes.push(fieldBlock('Versione API', ver, 'pVer'));
  }

  const def = make('button', { type: 'button', id: 'pDefault', className: 'btn ghost' });
  def.addEventListener('click', () => {
    shown.settings.active_provider = info.id;
    cfg.enabled = true;
    renderProviderList();
    renderProviderDetail();
    // The button is now disabled: the focus goes to the service, which now says it is the default.
    providerList.querySelector('li.sel')?.focus();
  });
  nodes.push(make('div', {}, [def]));
  nodes.push(test);

  providerDetail.replaceChildren(...nodes);
  updateDefaultButton(info.id);
}

function updateDefaultButton(id) {
  const def = $('pDefault');
  if (!def) return;
  const isDefault = draft.settings.active_provider === id;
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
  const asked = draft;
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
  const lostFocus = document.activeElement === document.body || document.activeElement === button;
  button.disabled = false;
  if (lostFocus && button.isConnected) button.focus();
  if (draft !== asked || asked.selected !== info.id || !line.isConnected) return;
  line.className = ok ? 'test-result ok' : 'test-result err';
  line.textContent = text;
  const list = $('pModelList');
  if (list) fillModelList(list, info, cfg);
}

function renderCategoriesEditor() {
  const shown = draft;
  categoriesList.replaceChildren(...shown.categories.map((category) => {
    const label = make('input', { type: 'text', className: 'cat-label', placeholder: 'Nome categoria', value: category.label });
    label.setAttribute('aria-label', 'Nome categoria');
    label.addEventListener('input', () => { category.label = label.value; });
    const remove = make('button', { type: 'button', className: 'btn ghost small danger cat-remove', textContent: 'Elimina' });
    remove.setAttribute('aria-label', 'Elimina categoria');
    remove.addEventListener('click', () => {
      const at = shown.categories.indexOf(category);
      shown.categories = shown.categories.filter((c) => c !== category);
      renderCategoriesEditor();
      // The focus goes to the delete button now in its place, or to the button that adds one.
      const buttons = categoriesList.querySelectorAll('.cat-remove');
      (buttons[Math.min(at, buttons.length - 1)] || $('addCategory')).focus();
    });
    const prompt = make('textarea', {
      className: 'cat-prompt', placeholder: 'Prompt: come deve essere riorganizzato il testo…', value: category.prompt,
    });
    prompt.setAttribute('aria-label', 'Prompt della categoria');
    prompt.addEventListener('input', () => { category.prompt = prompt.value; });
    return make('div', { className: 'category-card' }, [make('div', { className: 'cat-head' }, [label, remove]), prompt]);
  }));
}

function addCategory() {
  draft.categories.push({ id: '', label: 'Nuova categoria', prompt: '' });
  renderCategoriesEditor();
  const labels = categoriesList.querySelectorAll('.cat-label');
  const last = labels[labels.length - 1];
  last.focus();
  last.select();
}

async function resetCategories() {
  const asked = draft;
  if (!(await confirmBox('Sostituire le categorie attuali con quelle predefinite?'))) return;
  try {
    const defaults = await invoke('default_categories');
    if (draft !== asked) return;
    asked.categories = defaults;
    renderCategoriesEditor();
  } catch (err) {
    toast(errorText(err), true);
  }
}

async function saveSettings() {
  const saving = draft;
  const categories = assignCategoryIds(saving.categories);
  if (categories.length === 0) {
    switchSettingsTab('tabCategories');
    toast('Deve rimanere almeno una categoria.', true);
    return;
  }
  const settings = deepCopy(saving.settings);
  settings.strict_markdown = strictMarkdown.checked;
  settings.copy_context_enabled = copyContextEnabled.checked;
  settings.copy_context_text = copyContextText.value;
  settings.timeout_secs = parseTimeout(timeoutSecs.value);
  for (const id of Object.keys(settings.providers)) delete settings.providers[id]._models;
  settings.active_provider = fallbackActiveProvider(store.catalog, settings);

  saveButton.disabled = true;
  try {
    await store.saveCategories(categories);
    await store.saveSettings(settings);
  } catch (err) {
    saveButton.disabled = false;
    errorBox(`Errore nel salvataggio delle impostazioni: ${errorText(err)}`);
    return;
  }
  saveButton.disabled = false;
  if (draft === saving) closeModal('settingsOverlay');
  toast('Impostazioni salvate.');
}
