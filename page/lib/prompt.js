// Pure helpers for what a run sends: the system prompt of a category and the user's text with the
// standard phrases around it.
import { isBlank } from './text.js';

export const DEFAULT_SYSTEM_PROMPT = 'Riscrivi il testo seguente in formato Markdown ben organizzato.';

export const STRICT_RULES = [
  'Regole di output:',
  '- Restituisci esclusivamente il documento Markdown finale, senza frasi introduttive o conclusive e senza commenti sul lavoro svolto.',
  "- Non racchiudere l'intero documento in un blocco di codice ```markdown.",
  '- Mantieni la lingua del testo originale e non omettere informazioni.',
].join('\n');

export function currentCategory(categories, id) {
  return categories.find((c) => c.id === id) || categories[0] || null;
}

export function composeSystemPrompt(category, strictMarkdown) {
  const prompt = category ? String(category.prompt || '').trim() : '';
  const base = prompt || DEFAULT_SYSTEM_PROMPT;
  return strictMarkdown ? base + '\n\n' + STRICT_RULES : base;
}

function activePhrases(phrases) {
  return phrases.filter((p) => p.enabled && !isBlank(p.text));
}

export function composeUserText(phrases, input) {
  const active = activePhrases(phrases);
  const head = active.filter((p) => p.position === 'head').map((p) => p.text.trim());
  const tail = active.filter((p) => p.position !== 'head').map((p) => p.text.trim());
  return [...head, String(input).trim(), ...tail].filter((s) => s !== '').join('\n\n');
}

export function phrasesSummary(phrases) {
  const active = activePhrases(phrases);
  if (active.length === 0) return 'nessuna attiva';
  const head = active.filter((p) => p.position === 'head').length;
  return `${active.length} attive · ${head} in testa · ${active.length - head} in coda`;
}
