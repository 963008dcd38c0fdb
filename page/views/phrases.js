// The standard phrases panel: the list with its summary, the new phrase's row; edits are saved a
// moment after the last one.
import { store } from '../store.js';
import {
  $, chooseWithArrows, confirmBox, markChosen, toast, uid,
} from '../ui.js';
import { phrasesSummary } from '../lib/prompt.js';
import { errorText, isBlank } from '../lib/text.js';

const PHRASE_SAVE_DELAY_MS = 300;

const list = $('phrasesList');
const summary = $('phrasesSummary');
const newText = $('newPhraseText');
const newPosition = $('newPhrasePos');

let newPhrasePosition = 'tail';
let saveTimer = 0;
// The ids of the rows on screen, in order.
let drawnIds = null;

export function mountPhrases() {
  store.watch(['phrases'], renderPhrases);
  $('addPhrase').addEventListener('click', addPhrase);
  newText.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      addPhrase();
    }
  });
  const positions = newPosition.querySelectorAll('button');
  positions.forEach((button) => {
    button.addEventListener('click', () => {
      newPhrasePosition = button.dataset.position === 'head' ? 'head' : 'tail';
      positions.forEach((b) => b.classList.toggle('on', b === button));
      markChosen(positions, button, 'aria-checked');
    });
  });
  chooseWithArrows(newPosition, 'button');
}

// The rows are drawn again when phrases come or go; an edit made in a row is already on screen,
// and drawing the row again would take the caret out of the phrase being typed.
function renderPhrases() {
  const ids = store.phrases.map((p) => p.id).join('\u0000');
  if (ids !== drawnIds) {
    drawnIds = ids;
    if (store.phrases.length === 0) {
      const item = document.createElement('li');
      item.className = 'hint';
      item.textContent = 'Nessuna frase: aggiungine una qui sotto.';
      list.replaceChildren(item);
    } else {
      list.replaceChildren(...store.phrases.map(phraseRow));
    }
  }
  summary.textContent = phrasesSummary(store.phrases);
}

// The row acts on the phrase with its id in the current list, which a finished save may have
// replaced since the row was drawn.
function phraseRow(phrase) {
  const id = phrase.id;
  const edit = (changes) => {
    store.editPhrase(id, changes);
    schedulePhraseSave();
  };
  const row = document.createElement('li');
  row.className = phrase.enabled ? 'phrase-item' : 'phrase-item off';

  const check = document.createElement('input');
  check.type = 'checkbox';
  check.checked = !!phrase.enabled;
  check.title = 'Includi a ogni invio';
  check.setAttribute('aria-label', 'Includi a ogni invio');
  check.addEventListener('change', () => {
    if (!isListed(id)) return;
    row.classList.toggle('off', !check.checked);
    edit({ enabled: check.checked });
  });

  const text = document.createElement('input');
  text.type = 'text';
  text.className = 'phrase-text';
  text.value = phrase.text;
  text.setAttribute('aria-label', 'Testo della frase');
  text.addEventListener('input', () => {
    if (!isListed(id)) return;
    edit({ text: text.value });
  });

  const seg = document.createElement('div');
  seg.className = 'seg';
  seg.setAttribute('role', 'radiogroup');
  seg.setAttribute('aria-label', 'Posizione della frase');
  const head = segButton('In testa', phrase.position === 'head');
  const tail = segButton('In coda', phrase.position !== 'head');
  const setPosition = (position) => {
    if (!isListed(id)) return;
    head.classList.toggle('on', position === 'head');
    tail.classList.toggle('on', position !== 'head');
    markChosen([head, tail], position === 'head' ? head : tail, 'aria-checked');
    edit({ position });
  };
  head.addEventListener('click', () => setPosition('head'));
  tail.addEventListener('click', () => setPosition('tail'));
  seg.append(head, tail);
  markChosen([head, tail], phrase.position === 'head' ? head : tail, 'aria-checked');
  chooseWithArrows(seg, 'button');

  const del = document.createElement('button');
  del.type = 'button';
  del.className = 'phrase-del';
  del.textContent = '✕';
  del.title = 'Elimina frase';
  del.setAttribute('aria-label', 'Elimina frase');
  del.addEventListener('click', () => deletePhrase(id));

  row.append(check, text, seg, del);
  return row;
}

function isListed(id) {
  return store.phrases.some((p) => p.id === id);
}

function segButton(label, on) {
  const button = document.createElement('button');
  button.type = 'button';
  button.setAttribute('role', 'radio');
  button.textContent = label;
  if (on) button.className = 'on';
  return button;
}

async function deletePhrase(id) {
  const phrase = store.phrases.find((p) => p.id === id);
  if (!phrase) return;
  if (!isBlank(phrase.text)) {
    const yes = await confirmBox(`Eliminare la frase "${phrase.text.slice(0, 60)}"?`);
    if (!yes) return;
  }
  const at = store.phrases.findIndex((p) => p.id === id);
  const hadFocus = list.contains(document.activeElement);
  store.setPhrases(store.phrases.filter((p) => p.id !== id));
  schedulePhraseSave();
  // The row that had the focus is gone: the focus goes to the delete button now in its place or,
  // when no row is left, to the new phrase's box.
  if (hadFocus) {
    const buttons = list.querySelectorAll('.phrase-del');
    (buttons[Math.min(at, buttons.length - 1)] || newText).focus();
  }
}

function addPhrase() {
  const text = newText.value.trim();
  if (!text) return;
  newText.value = '';
  store.setPhrases([...store.phrases, { id: uid(), text, enabled: true, position: newPhrasePosition }]);
  schedulePhraseSave();
}

function schedulePhraseSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(savePhrases, PHRASE_SAVE_DELAY_MS);
}

async function savePhrases() {
  saveTimer = 0;
  try {
    await store.savePhrases();
  } catch (err) {
    toast(`Errore nel salvataggio delle frasi: ${errorText(err)}`, true);
  }
}
