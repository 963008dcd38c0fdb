#!/usr/bin/env node
// A reply of about 1 MB in 20,000 fragments, streamed by the scripted provider, taken in by
// norvex-bridge and then shown by the real window: the time from the first to the last fragment
// shown, side by side, and how long the page makes a key press wait while it streams.
//
//   bench/page_stream.sh   (starts the display, session bus and keyring this needs)
//
// Bridge: first to last `delta` line read from its output. Window: first to last change of the
// streamed text in the page, plus the frame that paints the last one. A probe timer due every
// 10 ms records the longest wait of a task on the page's one thread while the reply streams (a
// key press is such a task; the whole stream is over too fast for key presses sent through
// WebDriver to land in it).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProviderServer } from '../scripts/provider-server.mjs';
import { quitFully, startApp, type, until, useScriptedProvider } from '../e2e/page-support.mjs';

const ROOT = new URL('..', import.meta.url).pathname;
const BRIDGE = process.env.NORVEX_BRIDGE ?? join(ROOT, 'build/norvex-bridge');
// REPLY=markdown streams a long document instead (about 400 KB in 20,000 lines: headings, paragraphs,
// lists, tables, code), whose whole preview is many blocks rather than one paragraph.
const LINES = Array.from({ length: 20000 }, (_, i) => `${String(i).padStart(6, '0')} `.padEnd(49, 'x') + '\n');
const DOCUMENT = Array.from({ length: 1700 }, (_, i) => [
  `## Sezione ${i}\n`, '\n', `Un paragrafo con **grassetto**, *corsivo* e \`codice\` numero ${i},\n`,
  `e un [collegamento](https://example.com/${i}) alla fine.\n`, '\n', `- voce ${i}\n`, '- altra voce\n',
  '  - sotto voce\n', '\n', '| a | b |\n', '|---|---|\n', `| ${i} | x |\n`, '\n', '```js\n',
  `const x = ${i};\n`, '```\n', '\n']).flat();
const FRAGMENTS = process.env.REPLY === 'markdown' ? DOCUMENT : LINES;
const RUNS = Number(process.env.RUNS ?? 3);
const KEY_MS = Number(process.env.KEY_MS ?? 100);
// The system's Python: a version manager's shim would start it in half a second of shell scripts.
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

function settingsFor(base) {
  return {
    providers: { custom: { enabled: true, api_key: '', model: 'scripted-model', base_url: base, api_version: '' } },
    active_provider: 'custom', timeout_secs: 120, strict_markdown: true, copy_context_enabled: true,
    copy_context_text: '', last_category: '', imported_legacy: true,
  };
}

async function bridgeRun(server, id) {
  const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  const child = spawn(BRIDGE, [], { env: { ...process.env, HOME: home }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const replies = new Map();
  let first = 0;
  let last = 0;
  let deltas = 0;
  lines.on('line', (line) => {
    const now = performance.now();
    if (line.startsWith('{"channel"')) {
      if (!first) first = now;
      last = now;
      deltas++;
      return;
    }
    const msg = JSON.parse(line);
    replies.get(msg.id)?.(msg);
  });
  const call = (rid, cmd, args) => new Promise((resolve) => {
    replies.set(rid, resolve);
    child.stdin.write(JSON.stringify({ id: rid, cmd, args }) + '\n');
  });
  await call(1, 'save_settings', { settings: settingsFor(server.base(id)) });
  const reply = await call(2, 'format_text', {
    requestId: 'bench', providerId: 'custom', systemPrompt: 's', userText: 'u', onEvent: { channel: 1 },
  });
  child.stdin.end();
  await new Promise((resolve) => child.on('exit', resolve));
  rmSync(home, { recursive: true, force: true });
  if (!('ok' in reply)) throw new Error(`bridge run failed: ${reply.error}`);
  return { ms: last - first, deltas, chars: reply.ok.length };
}

// Processor time (ms) the window's processes have used so far: the window's own main thread, the
// web process's main thread (the page's thread), and all threads of both and of their helpers.
// Unlike waits, these barely change with the machine's load, so they compare builds fairly.
const TICK_MS = 10;
function cpuTimes(pid, byThread = !!process.env.TRACE) {
  // A thread or helper may end between listing and reading: it counts as nothing.
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8');
    } catch {
      return '';
    }
  };
  const ticks = (path) => {
    const fields = read(path).split(') ')[1]?.split(' ') ?? [];
    return ((Number(fields[11]) || 0) + (Number(fields[12]) || 0)) * TICK_MS;
  };
  const children = (p) => read(`/proc/${p}/task/${p}/children`).trim().split(/\s+/).filter(Boolean);
  const web = children(pid).find((child) => read(`/proc/${child}/comm`).startsWith('WebKitWebProces'));
  let all = 0;
  const threads = {};
  for (const p of [pid, ...children(pid)]) {
    all += ticks(`/proc/${p}/stat`);
    if (!byThread) continue;
    const process_ = p === pid ? 'window' : read(`/proc/${p}/comm`).trim();
    for (const tid of existsSync(`/proc/${p}/task`) ? readdirSync(`/proc/${p}/task`) : []) {
      const name = `${process_}/${read(`/proc/${p}/task/${tid}/comm`).trim()}${tid === String(p) ? ' (main)' : ''}`;
      threads[name] = (threads[name] ?? 0) + ticks(`/proc/${p}/task/${tid}/stat`);
    }
  }
  const xserver = Number(read(`/tmp/.X${(process.env.DISPLAY ?? '').replace(/^:|\..*$/g, '')}-lock`).trim());
  return {
    window: ticks(`/proc/${pid}/task/${pid}/stat`), page: web ? ticks(`/proc/${web}/task/${web}/stat`) : 0, all,
    xserver: xserver ? ticks(`/proc/${xserver}/stat`) : 0, threads,
  };
}

async function windowRun(app) {
  await app.run(() => {
    const probe = { first: 0, last: 0, painted: 0, stall: 0, done: false, shown: 0 };
    window.__bench = probe;
    const box = document.getElementById('outputStream');
    // Text added to the streamed view; nothing is taken out of it while the run streams, so a
    // removal after the first fragment is the end of the run putting the final text in place,
    // which is not a fragment (the one before it is the start of the run clearing the view).
    new MutationObserver((records) => {
      const now = performance.now();
      if (probe.done || (probe.first && records.some((r) => r.removedNodes.length))) {
        probe.done = true;
        return;
      }
      if (!probe.first) probe.first = now;
      probe.last = now;
      for (const record of records) {
        for (const node of record.addedNodes) probe.shown += node.textContent.length;
      }
      (probe.flushes ??= []).push([Math.round(now), probe.shown]);
      requestAnimationFrame(() => {
        if (!probe.painted || probe.painted < probe.last) probe.painted = performance.now();
      });
    }).observe(box, { childList: true, subtree: true, characterData: true });
    // A timer due every 10 ms: how late it runs is how long any task, a key press included,
    // waited behind the page's work. Only waits that overlap the streaming count.
    // The page's own work on each delivery: the write of its fragments into the view.
    probe.flushCount = 0;
    probe.flushMs = 0;
    const queue = window.queueMicrotask.bind(window);
    window.queueMicrotask = (callback) => queue(() => {
      const t = performance.now();
      callback();
      probe.flushMs += performance.now() - t;
      probe.flushCount++;
    });
    // Where a delivery's time goes on the page's thread: the bridge parses each delivery with
    // JSON.parse and hands its events to the page one by one (the dispatch, timed here as the
    // time from the end of the parse to the write of the fragments), and frames are drawn.
    probe.parses = [];
    const { parse } = JSON;
    JSON.parse = function (text, ...rest) {
      const t = performance.now();
      const value = parse.call(this, text, ...rest);
      if (!probe.done && text.length > 4096) probe.parses.push([t, performance.now() - t, text.length]);
      return value;
    };
    probe.frames = [];
    const frame = (t) => {
      if (!probe.done) {
        probe.frames.push(t);
        requestAnimationFrame(frame);
      }
    };
    requestAnimationFrame(frame);
    // Real key presses (Shift, which changes nothing) sent through the X server while it streams:
    // the wall-clock time each reached the page's handler.
    probe.keys = [];
    window.addEventListener('keydown', () => probe.keys.push(Date.now()), true);
    probe.ticks = [];
    let due = performance.now() + 10;
    const tick = () => {
      const now = performance.now();
      if (probe.ticks.length < 100000) probe.ticks.push([due, now - due]);
      due = now + 10;
      setTimeout(tick, 10);
    };
    setTimeout(tick, 10);
  });
  await type(app, '#inputText', 'x');
  // VIEW=preview streams with the rendered preview shown instead of the text.
  await app.run((tab) => document.getElementById(tab).click(),
    process.env.VIEW === 'preview' ? 'outputTabPreview' : 'outputTabRaw');
  execFileSync('xdotool', ['windowfocus', '--sync', app.windowId()]);
  const cpuBefore = cpuTimes(app.pid);
  // Sampled while the run goes on, to tell the processor time of the streaming from that of the
  // run's end (the final text put in place, the history saved).
  const cpuSamples = [];
  const sampler = setInterval(() => cpuSamples.push([Date.now(), cpuTimes(app.pid, false)]), 20);
  // Keys are pressed until the run's work is over: its end (the final text put in place, the
  // history saved) and, with the preview shown, the preview of the finished text rendered whole
  // (not by parts), so that one run's rendering never overlaps the next one's streaming either.
  let clicked = 0;
  let ended = 0;
  const preview = process.env.VIEW === 'preview';
  const sent = await pressKeysDuring(
    () => {
      clicked = Date.now();
      return app.run(() => {
        window.__bench.keys = [];
        document.getElementById('formatBtn').click();
      });
    },
    async () => {
      if (!ended && await app.run(() => document.getElementById('cancelBtn').classList.contains('hidden'))) {
        ended = Date.now();
      }
      // While the reply streams the preview holds parts and, last, the live tail (a bare div), or
      // nothing yet when a fast stream ends before the first part is drawn; the pane is busy from
      // the first part drawn until the finished reply's whole preview is in place (builds before
      // that marked nothing: their whole preview is the reply's own blocks, with no tail).
      return !!ended && (!preview || app.run(() => {
        const pane = document.getElementById('previewPane');
        const last = pane.lastElementChild;
        return !!last && !(last.tagName === 'DIV' && !last.className) && pane.getAttribute('aria-busy') !== 'true';
      }));
    });
  const finished = Date.now();
  const previewMs = finished - ended;
  await sleep(500);
  clearInterval(sampler);
  const cpuAfter = cpuTimes(app.pid);
  const result = await app.run(() => {
    const p = window.__bench;
    p.done = true;
    for (const [due, late] of p.ticks) {
      if (due <= p.last && due + late >= p.first && late > p.stall) {
        p.stall = late;
        p.stallAt = due - p.first;
      }
    }
    return {
      ms: p.painted - p.first,
      stall: p.stall,
      stallAt: p.stallAt,
      flushCount: p.flushCount,
      flushMs: p.flushMs,
      chars: document.getElementById('outputText').value.length,
      parseMs: p.parses.reduce((sum, [, ms]) => sum + ms, 0),
      parseMax: Math.max(0, ...p.parses.map(([, ms]) => ms)),
      parses: p.parses.map(([t, ms, n]) => [Math.round(t - p.first), Math.round(ms), n]),
      frameGap: Math.max(0, ...p.frames.filter((t) => t >= p.first && t <= p.painted)
        .map((t, i, all) => (i ? t - all[i - 1] : 0))),
      flushes: p.flushes.map(([t, n]) => [t - Math.round(p.first), n]),
      lateTicks: p.ticks.filter(([, late]) => late > 30).map(([d, l]) => [Math.round(d - p.first), Math.round(l)]),
      keys: p.keys,
      // The streaming's span on the wall clock, to pick the key presses sent while it ran.
      span: [Date.now() - (performance.now() - p.first), Date.now() - (performance.now() - p.last)],
    };
  });
  // Presses sent before the click are not counted in the page; the others arrive in order.
  const offset = sent.length - result.keys.length;
  if (offset < 0) throw new Error(`${sent.length} keys sent, ${result.keys.length} received`);
  const pairs = result.keys.map((at, i) => [sent[offset + i], at - sent[offset + i]]);
  const during = pairs.filter(([at]) => at >= result.span[0] - 5 && at <= result.span[1]);
  const wholeRun = pairs.filter(([at]) => at >= clicked && at <= finished);
  const spent = (from, to) => Object.fromEntries(['all', 'window', 'page', 'xserver'].map((key) => [key, to[key] - from[key]]));
  result.cpu = spent(cpuBefore, cpuAfter);
  const sampleAt = (at) => (cpuSamples.find(([t]) => t >= at) ?? [0, cpuAfter])[1];
  const [streamStart, streamEnd] = [sampleAt(result.span[0] - 20), sampleAt(result.span[1])];
  result.cpuStreaming = spent(streamStart, streamEnd);
  result.threads = Object.entries(cpuAfter.threads).map(([name, ms]) => [name, ms - (cpuBefore.threads[name] ?? 0)])
    .filter(([, ms]) => ms > 0).sort((a, b) => b[1] - a[1]);
  result.previewMs = previewMs;
  result.keyLatencies = during.map(([, latency]) => latency);
  result.runKeyLatencies = wholeRun.map(([, latency]) => latency);
  result.keyTrace = pairs.map(([at, latency]) => [Math.round(at - result.span[0]), Math.round(latency)]);
  return result;
}

// Presses Shift every KEY_MS ms (bench/press_keys.py, one light process; 100 ms by default, a fast
// typist) from before start() until done() is true; returns the wall-clock time at which each
// press was sent. The first press comes at a random moment, so that runs sample the whole stream.
async function pressKeysDuring(start, done) {
  const presser = spawn(PYTHON, [join(ROOT, 'bench/press_keys.py'), String(KEY_MS)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const sent = [];
  createInterface({ input: presser.stdout }).on('line', (line) => sent.push(Number(line)));
  try {
    await until(() => sent.length > 0, { timeout: 10000, what: 'the first key press' });
    await sleep(Math.random() * KEY_MS);
    await start();
    await until(done, { timeout: 60000, interval: 50, what: 'the end of the run' });
  } finally {
    presser.stdin.end();
    await new Promise((resolve) => presser.on('exit', resolve));
  }
  return sent;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const server = await startProviderServer();
  const bridge = [];
  const view = [];
  const app = await startApp();
  try {
    for (let i = 0; i < RUNS; i++) {
      // Written in blocks of about 16 KB, as a fast service's stream arrives: one write per event
      // would keep the scripted server itself busy on one of the machine's processors.
      const id = server.add({ play: 'openai', fragments: FRAGMENTS, coalesce: 16384 });
      bridge.push(await bridgeRun(server, id));
      await useScriptedProvider(app, server, id);
      view.push(await windowRun(app));
      if (process.env.TRACE) console.log(JSON.stringify({ span: Math.round(view[i].span[1] - view[i].span[0]), threads: view[i].threads, parses: view[i].parses, flushes: view[i].flushes, late: view[i].lateTicks, keys: view[i].keyTrace }));
      console.log(`run ${i + 1}: bridge ${bridge[i].ms.toFixed(0)} ms (${bridge[i].deltas} deltas), `
        + `window ${view[i].ms.toFixed(0)} ms, longest stall ${view[i].stall.toFixed(1)} ms at ${view[i].stallAt?.toFixed(0)} ms, `
        + `key presses while streaming ${view[i].keyLatencies.length}, slowest answered in ${Math.max(...view[i].keyLatencies).toFixed(0)} ms, `
        + `from the click to the run's work done ${view[i].runKeyLatencies.length}, slowest ${Math.max(...view[i].runKeyLatencies).toFixed(0)} ms, `
        + `page writes ${view[i].flushCount} taking ${view[i].flushMs.toFixed(0)} ms in all, `
        + `parses ${view[i].parseMs.toFixed(0)} ms in all (longest ${view[i].parseMax.toFixed(0)} ms), `
        + `longest gap between frames ${view[i].frameGap.toFixed(0)} ms, `
        + `processor time ${view[i].cpu.all} ms (window's main thread ${view[i].cpu.window}, page's thread ${view[i].cpu.page}), `
        + `of which while streaming ${view[i].cpuStreaming.all} ms (${view[i].cpuStreaming.window}, ${view[i].cpuStreaming.page}), `
        + `X server ${view[i].cpu.xserver} ms (while streaming ${view[i].cpuStreaming.xserver}), `
        + `final text ${view[i].chars} characters${process.env.VIEW === 'preview' ? `, its whole preview in place ${view[i].previewMs} ms after the run's end` : ''}`);
    }
  } finally {
    await quitFully(app);
    await server.close();
  }
  const b = median(bridge.map((r) => r.ms));
  const w = median(view.map((r) => r.ms));
  const keys = view.flatMap((r) => r.keyLatencies);
  const runKeys = view.flatMap((r) => r.runKeyLatencies);
  console.log(`median: bridge ${b.toFixed(0)} ms, window ${w.toFixed(0)} ms, ratio ${(w / b).toFixed(2)}; `
    + `longest wait of a task while streaming ${Math.max(...view.map((r) => r.stall)).toFixed(1)} ms; `
    + `${keys.length} key presses while streaming answered in ${median(keys).toFixed(0)} ms (median), `
    + `${keys.filter((ms) => ms <= 50).length} of them within 50 ms, the slowest in ${Math.max(...keys).toFixed(0)} ms; `
    + `${runKeys.length} from the click to the run's work done in ${median(runKeys).toFixed(0)} ms (median), `
    + `${runKeys.filter((ms) => ms <= 50).length} within 50 ms, the slowest in ${Math.max(...runKeys).toFixed(0)} ms; `
    + `the page's own writes ${median(view.map((r) => r.flushMs)).toFixed(0)} ms in all (median); `
    + `processor time of the window's processes per run ${median(view.map((r) => r.cpu.all))} ms (median; `
    + `window's main thread ${median(view.map((r) => r.cpu.window))}, page's thread ${median(view.map((r) => r.cpu.page))}), `
    + `while streaming ${median(view.map((r) => r.cpuStreaming.all))} ms (${median(view.map((r) => r.cpuStreaming.window))}, ${median(view.map((r) => r.cpuStreaming.page))})`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
