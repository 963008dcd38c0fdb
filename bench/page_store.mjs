#!/usr/bin/env node
// Key presses while the store works, in the real window with a large history (10,000 entries of
// about 4.8 KB, 48.5 MB, from bench/gen_history.mjs): how long each real key press (Shift, sent
// through the X server by bench/press_keys.py) waits before the page's key handler runs
//   - while a run ends and its entry is saved (a short reply from the scripted provider; the
//     page then calls save_history_entry and redraws the history with the list it rebuilds from
//     the reply);
//   - while an entry is deleted from the history panel (its ✕, the question answered yes by the
//     test hook, delete_history_entry, the redraw).
//
//   bench/page_stream.sh bench/page_store.mjs     (RUNS=5, KEY_MS=100, ENTRIES=10000)
//
// A press counts when it was sent between the click and the moment the page shows the outcome
// (the status line says the entry was saved; the deleted card is gone and the list is drawn
// again). Each run also prints where the time went, from the page's side: when the page sent the
// store command, when its reply (the whole history, or the change) arrived and how long the page
// took to parse it, and the longest the page's own thread was busy (a timer due every 10 ms, run
// late). The rest of a press's wait is the window's process (its main thread hands the reply to
// the web view; the store commands run on its command worker).
// The benchmark learns these moments by wrapping JSON.stringify and JSON.parse in the page, which
// the bridge calls for every message; nothing in the app is changed for it.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProviderServer } from '../scripts/provider-server.mjs';
import { quitFully, startApp, type, until, useScriptedProvider } from '../e2e/page-support.mjs';

const ROOT = new URL('..', import.meta.url).pathname;
const RUNS = Number(process.env.RUNS ?? 5);
const KEY_MS = Number(process.env.KEY_MS ?? 100);
const ENTRIES = Number(process.env.ENTRIES ?? 10000);
const TARGET_MS = 50;
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
// A short reply (10 KB), so that the run's end and its save fill most of the measured span.
const FRAGMENTS = Array.from({ length: 50 }, (_, i) => `- punto ${i} del verbale riorganizzato`.padEnd(199, '.') + '\n');

// Installed once in the page: key presses, late timers, and the moments of the store's messages.
function installProbe() {
  const probe = { keys: [], late: [], marks: [] };
  window.__storeBench = probe;
  window.addEventListener('keydown', () => probe.keys.push(Date.now()), true);
  const { parse, stringify } = JSON;
  JSON.stringify = function (value, ...rest) {
    if (value && /^(save|delete)_history_entry$/.test(value.cmd)) probe.marks.push({ what: 'sent', at: Date.now() });
    return stringify.call(this, value, ...rest);
  };
  // The reply is the delivery that carries the whole history (a megabyte or more) or, where the
  // core answers the page's store with a change, the one that carries the change.
  const isReply = (text) => text.length >= 1e6 || text.includes('"ok":{"base":');
  JSON.parse = function (text, ...rest) {
    if (typeof text !== 'string' || !isReply(text)) return parse.call(this, text, ...rest);
    const start = Date.now();
    const t = performance.now();
    const value = parse.call(this, text, ...rest);
    probe.marks.push({ what: 'reply', at: start, parseMs: performance.now() - t, chars: text.length });
    return value;
  };
  let due = performance.now() + 10;
  const tick = () => {
    const now = performance.now();
    if (now - due > 15) probe.late.push({ due: Date.now() - (now - due), late: now - due });
    due = now + 10;
    setTimeout(tick, 10);
  };
  setTimeout(tick, 10);
}

// Presses Shift every KEY_MS ms from before action() until done() is true (bench/press_keys.py,
// one light process); the first press comes at a random moment, so runs sample the whole span.
// Returns the wall-clock time at which each press was sent.
async function pressKeysDuring(action, done) {
  const presser = spawn(PYTHON, [join(ROOT, 'bench/press_keys.py'), String(KEY_MS)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const sent = [];
  createInterface({ input: presser.stdout }).on('line', (line) => sent.push(Number(line)));
  try {
    await until(() => sent.length > 0, { timeout: 10000, what: 'the first key press' });
    await sleep(Math.random() * KEY_MS);
    await action();
    await until(done, { timeout: 120000, interval: 50, what: 'the outcome on the page' });
    await sleep(KEY_MS); // one more press after the outcome
  } finally {
    presser.stdin.end();
    await new Promise((resolve) => presser.on('exit', resolve));
  }
  return sent;
}

// One measured action: the page's record is emptied, keys are pressed around action(), and every
// press sent between the click and the outcome is paired with its arrival in the page.
async function measured(app, action, done) {
  await app.run(() => {
    Object.assign(window.__storeBench, { keys: [], late: [], marks: [], clicked: 0, shown: 0, card: null });
  });
  const sent = await pressKeysDuring(action, done);
  await until(() => app.run((n) => window.__storeBench.keys.length >= n, sent.length),
    { timeout: 10000, what: 'every key press to reach the page' });
  const p = await app.run(() => {
    const { keys, late, marks, clicked, shown } = window.__storeBench;
    return { keys, late, marks, clicked, shown };
  });
  if (p.keys.length !== sent.length) throw new Error(`${sent.length} key presses sent, ${p.keys.length} received`);
  const latencies = sent.map((at, i) => [at, p.keys[i] - at]).filter(([at]) => at >= p.clicked && at <= p.shown).map(([, ms]) => ms);
  const sentMark = p.marks.find((m) => m.what === 'sent');
  const reply = p.marks.find((m) => m.what === 'reply' && (!sentMark || m.at >= sentMark.at));
  const inSpan = p.late.filter((l) => l.due + l.late >= p.clicked && l.due <= p.shown);
  const longest = (lates) => Math.max(0, ...lates.map((l) => l.late));
  const stall = longest(inSpan);
  // A wait that began before the command was sent is the run's end on the page; after it, the
  // reply and the redraw.
  const sentAt = sentMark ? sentMark.at : p.clicked;
  return {
    latencies,
    spanMs: p.shown - p.clicked,
    toSent: sentMark ? sentMark.at - p.clicked : NaN,
    windowMs: sentMark && reply ? reply.at - sentMark.at : NaN,
    parseMs: reply ? reply.parseMs : NaN,
    afterParseMs: reply ? p.shown - reply.at - reply.parseMs : NaN,
    pageStall: stall,
    stallBeforeSent: longest(inSpan.filter((l) => l.due < sentAt)),
    stallAfterSent: longest(inSpan.filter((l) => l.due >= sentAt)),
  };
}

function saveRun(app) {
  return measured(app,
    () => app.run(() => {
      const probe = window.__storeBench;
      const status = document.getElementById('statusLine');
      status.textContent = '';
      new MutationObserver((_, observer) => {
        if (status.textContent.includes('salvato nello storico')) {
          probe.shown = Date.now();
          observer.disconnect();
        }
      }).observe(status, { childList: true, characterData: true, subtree: true });
      probe.clicked = Date.now();
      document.getElementById('formatBtn').click();
    }),
    () => app.run(() => window.__storeBench.shown > 0));
}

function deleteRun(app) {
  return measured(app,
    () => app.run(() => {
      const probe = window.__storeBench;
      probe.card = document.querySelector('#historyList .history-item');
      new MutationObserver((_, observer) => {
        if (!probe.card.isConnected && document.querySelector('#historyList .history-item')) {
          probe.shown = Date.now();
          observer.disconnect();
        }
      }).observe(document.getElementById('historyList'), { childList: true });
      probe.clicked = Date.now();
      probe.card.querySelector('.h-delete').click();
    }),
    () => app.run(() => window.__storeBench.shown > 0));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// No figure (no key press in the runs) is a dash.
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} ms` : '—');

function report(name, runs) {
  const keys = runs.flatMap((r) => r.latencies);
  console.log(`${name}: ${keys.length} key presses in ${runs.length} runs, answered in ${ms(median(keys))} (median), `
    + `the slowest in ${ms(Math.max(...keys))}, ${keys.filter((x) => x <= TARGET_MS).length} within ${TARGET_MS} ms; `
    + `click to outcome ${ms(median(runs.map((r) => r.spanMs)))} (median); window's part (command sent to reply `
    + `in the page) ${ms(median(runs.map((r) => r.windowMs)))}, the page parsing the reply ${ms(median(runs.map((r) => r.parseMs)))}, `
    + `the page after that ${ms(median(runs.map((r) => r.afterParseMs)))}; longest wait of the page's own thread `
    + `${ms(Math.max(...runs.map((r) => r.pageStall)))}`);
}

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  const data = join(home, '.local', 'share', 'com.quendry.norvex');
  mkdirSync(data, { recursive: true });
  spawnSync(process.execPath, [join(ROOT, 'bench/gen_history.mjs'), join(data, 'history.json'), String(ENTRIES)], { stdio: 'inherit' });
  const bytes = statSync(join(data, 'history.json')).size;
  const server = await startProviderServer();
  const app = await startApp({ home });
  const saves = [];
  const deletes = [];
  try {
    const id = server.add({ play: 'openai', fragments: FRAGMENTS, coalesce: 16384 });
    await useScriptedProvider(app, server, id);
    await until(() => app.run(() => document.querySelectorAll('#historyList .history-item').length > 0),
      { timeout: 30000, what: 'the history drawn' });
    await app.run(installProbe);
    await type(app, '#inputText', 'Appunti della riunione di oggi da riorganizzare.');
    execFileSync('xdotool', ['windowfocus', '--sync', app.windowId()]);
    console.log(`history: ${ENTRIES} entries, ${(bytes / 1e6).toFixed(1)} MB; a key press every ${KEY_MS} ms`);
    for (let i = 0; i < RUNS; i++) {
      saves.push(await saveRun(app));
      const r = saves.at(-1);
      console.log(`save ${i + 1}: ${r.latencies.length} presses, slowest ${ms(Math.max(...r.latencies))}, click to saved ${ms(r.spanMs)} `
        + `(stream ${ms(r.toSent)}, window ${ms(r.windowMs)}, parse ${ms(r.parseMs)}, page after ${ms(r.afterParseMs)}), page stall ${ms(r.pageStall)} `
        + `(one begun before the save was sent ${ms(r.stallBeforeSent)}, after ${ms(r.stallAfterSent)})`);
    }
    await app.run(() => document.getElementById('toggleHistory').click());
    await until(() => app.run(() => !document.getElementById('historyPanel').classList.contains('hidden')),
      { what: 'the history panel' });
    await sleep(500);
    for (let i = 0; i < RUNS; i++) {
      deletes.push(await deleteRun(app));
      const r = deletes.at(-1);
      console.log(`delete ${i + 1}: ${r.latencies.length} presses, slowest ${ms(Math.max(...r.latencies))}, click to redrawn ${ms(r.spanMs)} `
        + `(window ${ms(r.windowMs)}, parse ${ms(r.parseMs)}, page after ${ms(r.afterParseMs)}), page stall ${ms(r.pageStall)}`);
    }
  } finally {
    await quitFully(app);
    await server.close();
    rmSync(home, { recursive: true, force: true });
  }
  report('while a run ends and is saved', saves);
  report('while an entry is deleted', deletes);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
