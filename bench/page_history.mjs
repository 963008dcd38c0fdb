#!/usr/bin/env node
// With 10,000 entries in the history, in the real window: opening the history panel, and
// redrawing it on a search keystroke, each timed from the event to the next painted frame.
//
//   bench/page_stream.sh bench/page_history.mjs
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { quitFully, startApp } from '../e2e/page-support.mjs';

const ENTRIES = 10000;
const RUNS = Number(process.env.RUNS ?? 5);

function history() {
  const start = Date.UTC(2025, 0, 1);
  return Array.from({ length: ENTRIES }, (_, i) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    created_at: new Date(start + i * 60000).toISOString().replace('Z', '+00:00'),
    category: i % 3 ? 'Note di riunione' : 'Documentazione tecnica',
    provider: i % 2 ? 'openai' : 'manuale',
    model: i % 2 ? 'gpt-5-mini' : '',
    input_text: `Appunti numero ${i}: ` + 'testo di esempio '.repeat(40),
    sent_text: `Appunti numero ${i}`,
    output_markdown: `# Documento ${i}\n\n` + '- punto elenco con del testo\n'.repeat(30),
    title: `Appunti numero ${i} sul progetto`,
  }));
}

// Runs `action` in the page and resolves with the time until the frame after it is painted.
function timed(app, action) {
  return app.runAsync(`() => new Promise((resolve) => {
    const start = performance.now();
    (${action})();
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
  })`);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  const data = join(home, '.local', 'share', 'com.quendry.norvex');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'history.json'), JSON.stringify(history(), null, 2));
  const app = await startApp({ home });
  const open = [];
  const search = [];
  let handler;
  let redraw;
  let otherBox;
  try {
    const count = await app.run(() => window.__norvexPage.store.history.length);
    if (count !== ENTRIES) throw new Error(`the page loaded ${count} entries`);
    // What the keystroke costs is split below: the handler alone (filtering and drawing the
    // cards), the redraw without any change of the search box, and a change of an unrelated
    // text box without any redraw.
    handler = [];
    redraw = [];
    otherBox = [];
    for (let i = 0; i < RUNS; i++) {
      handler.push(await app.run((q) => {
        const t = performance.now();
        const box = document.getElementById('historySearch');
        box.value = q;
        box.dispatchEvent(new Event('input'));
        return performance.now() - t;
      }, i % 2 ? 'app' : 'ap'));
      redraw.push(await timed(app, () => window.__norvexPage.renderHistory()));
      otherBox.push(await timed(app, `() => { document.getElementById('newPhraseText').value = 'x${i}'; }`));
    }
    await app.run(() => { const b = document.getElementById('historySearch'); b.value = ''; b.dispatchEvent(new Event('input')); });
    for (let i = 0; i < RUNS; i++) {
      open.push(await timed(app, () => document.getElementById('toggleHistory').click()));
      if (process.env.TRACE) console.log('open', open.at(-1));
      for (const q of ['a', 'ap', 'app', 'appunti 12', '']) {
        if (process.env.TRACE) console.log(q);
        search.push(await timed(app, `() => {
          const box = document.getElementById('historySearch');
          box.value = ${JSON.stringify(q)};
          box.dispatchEvent(new Event('input'));
        }`));
        if (process.env.TRACE) console.log(search.at(-1));
      }
      await app.run(() => document.getElementById('closeHistory').click());
    }
  } finally {
    await quitFully(app);
    rmSync(home, { recursive: true, force: true });
  }
  console.log(`search handler alone: median ${median(handler).toFixed(1)} ms; redraw to the painted frame: median `
    + `${median(redraw).toFixed(1)} ms; an unrelated text box changed, to the painted frame: median `
    + `${median(otherBox).toFixed(1)} ms`);
  console.log(`open: median ${median(open).toFixed(1)} ms, max ${Math.max(...open).toFixed(1)} ms (${open.length} openings)`);
  console.log(`search keystroke: median ${median(search).toFixed(1)} ms, max ${Math.max(...search).toFixed(1)} ms (${search.length} keystrokes)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
