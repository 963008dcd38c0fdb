// Writes a history.json of N entries (default 10,000) of about 4.8 KB of Italian text each, in
// the store's own pretty format, to the given path. Deterministic: the same N gives the same bytes.
// Usage: node bench/gen_history.mjs <path> [entries]
import { writeFileSync } from 'node:fs';

const WORDS = ('riunione lunedì gruppo priorità trimestre interfaccia ricerca migrazione dati ' +
  'storici revisione contratti fornitori è emerso calendario stretto serve più tempo test ' +
  'perché così città qualità già però verrà attività sarà l\'analisi dell\'utente "citazione" ' +
  'documentazione requisiti vincoli obiettivo sviluppo progetto agente sintesi decisione').split(' ');

function text(seed, bytes) {
  let state = seed * 2654435761 % 4294967296;
  let out = '';
  let sentence = 0;
  while (Buffer.byteLength(out) < bytes) {
    state = (state * 1103515245 + 12345) % 2147483648;
    out += WORDS[state % WORDS.length];
    sentence += 1;
    out += sentence % 14 === 0 ? '.\n' : sentence % 5 === 0 ? ', ' : ' ';
  }
  return out;
}

function entry(i) {
  const hex = i.toString(16).padStart(12, '0');
  return {
    id: `5f0c1d2e-3a4b-4c5d-8e6f-${hex}`,
    created_at: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}.${String(i % 1000).padStart(3, '0')}+00:00`,
    category: 'Note di riunione',
    provider: 'anthropic',
    model: 'claude-sonnet-4-5',
    input_text: text(i * 3 + 1, 1420),
    sent_text: text(i * 3 + 1, 1420) + '\n\nMantieni la lingua italiana in tutto il documento.',
    output_markdown: '# Verbale\n\n## Punti discussi\n\n- ' + text(i * 3 + 2, 1480).replaceAll('\n', '\n- '),
    title: `Verbale della riunione n. ${i}`,
  };
}

const [path, count = '10000'] = process.argv.slice(2);
if (!path) {
  console.error('usage: node bench/gen_history.mjs <path> [entries]');
  process.exit(2);
}
const entries = Array.from({ length: Number(count) }, (_, i) => entry(i));
writeFileSync(path, JSON.stringify(entries, null, 2));
