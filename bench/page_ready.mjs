#!/usr/bin/env node
// Start to "ready for typing" with an empty history and with a large one (10,000 entries, 48.5 MB,
// from bench/gen_history.mjs), in the real window, runs of the two taking turns.
//
//   bench/page_stream.sh bench/page_ready.mjs      (RUNS=6 of each, ENTRIES=10000)
//
// Ready for typing: the page has done its five start-up loads (catalog, settings, categories,
// phrases, history) and put the focus in the input box, which it does last, after drawing what
// they brought. The page carries no mark of its own for that moment, so the benchmark looks for it
// through WebDriver (asked not to wait for page loads before running a script), in two ways:
//   - as soon as the driver can run a script in the page, it listens for the focus entering
//     #inputText and keeps the moment (performance.timeOrigin + performance.now(), the wall
//     clock): exact, when the script got there before the focus;
//   - otherwise it only knows the focus came before that first look: such a run is counted apart
//     ("late look") and its figure is an upper bound.
// The clock starts at the "main" mark of norvex-automation (NORVEX_TEST_TRACE=1, on standard
// error, CLOCK_MONOTONIC), the first line of the program; the moment the driver was asked for the
// session (before it starts the program) is printed beside it. Each script the driver runs costs
// a round trip, measured on the ready page and printed (it is the uncertainty of a late look).
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { APP, freePort } from '../e2e/testing/app.mjs';

const ROOT = new URL('..', import.meta.url).pathname;
const RUNS = Number(process.env.RUNS ?? 6);
const ENTRIES = Number(process.env.ENTRIES ?? 10000);

// Milliseconds on CLOCK_MONOTONIC (GLib's g_get_monotonic_time, Node's hrtime), and the offset
// from the wall clock the page's performance API reads.
const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;
const wallToMonotonic = () => performance.timeOrigin + performance.now() - monotonicMs();

async function request(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
  return reply.value;
}

// In the page, as early as the driver lets it run: the moment the focus entered the input box,
// or that it is there already.
function lookScript() {
  const now = () => performance.timeOrigin + performance.now();
  // The view's first document is an empty one; the page's own comes next.
  if (location.protocol !== 'norvex:') return { focusedAt: 0, cards: 0 };
  const probe = window.__readyBench ??= { focusedAt: 0, lookedAt: now(), late: false };
  const box = document.getElementById('inputText');
  if (!probe.listening) {
    probe.listening = true;
    if (box && document.activeElement === box) {
      probe.late = true;
      probe.focusedAt = probe.lookedAt;
    } else {
      document.addEventListener('focusin', (event) => {
        if (!probe.focusedAt && event.target.id === 'inputText') probe.focusedAt = now();
      }, true);
    }
  }
  return { ...probe, cards: document.querySelectorAll('#historyList .history-item').length };
}

async function oneStart(withHistory, source) {
  const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  if (withHistory) {
    const data = join(home, '.local', 'share', 'com.quendry.norvex');
    mkdirSync(data, { recursive: true });
    copyFileSync(source, join(data, 'history.json'));
  }
  const port = await freePort();
  const env = { ...process.env, HOME: home, NORVEX_TEST_TRACE: '1', NORVEX_TEST_NATIVE_LOG: join(home, 'native.jsonl') };
  delete env.XDG_DATA_HOME;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  driver.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => driver.on('exit', resolve));
  const base = `http://127.0.0.1:${port}`;
  try {
    for (let i = 0; ; i++) {
      try {
        if ((await fetch(`${base}/status`)).ok) break;
      } catch {
        if (i > 600) throw new Error('WebKitWebDriver did not start');
        await sleep(20);
      }
    }
    const offset = wallToMonotonic();
    const asked = monotonicMs();
    // pageLoadStrategy "none": the driver runs a script without waiting for the page to finish
    // loading, so the first look can come before the page's start-up is over.
    const session = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { pageLoadStrategy: 'none', 'webkitgtk:browserOptions': { binary: APP, args: [] } } },
    });
    const path = `/session/${session.sessionId}`;
    let look;
    let looks = 0;
    for (const end = Date.now() + 60000; ; looks++) {
      try {
        look = await request(base, 'POST', `${path}/execute/sync`, { script: `return (${lookScript})();`, args: [] });
        if (look.focusedAt) break;
      } catch (error) {
        if (!/no such|unload|navigat|undefined|null/i.test(String(error.message))) throw error;
      }
      if (Date.now() > end) throw new Error('the page was not ready for typing within a minute');
      await sleep(10);
    }
    // The cost of one look on the ready page, once it has settled: a round trip through the
    // driver, the window's process and the page.
    await sleep(1000);
    const t = monotonicMs();
    await request(base, 'POST', `${path}/execute/sync`, { script: 'return 1;', args: [] });
    const roundTrip = monotonicMs() - t;
    const main = /norvex-trace main (\d+)/.exec(stderr);
    if (!main) throw new Error(`no start-up mark from the app (NORVEX_TEST_TRACE=1)\n${stderr.slice(-2000)}`);
    const mainMs = Number(main[1]) / 1000;
    const ready = look.focusedAt - offset;
    await request(base, 'DELETE', path).catch(() => {});
    return { fromMain: ready - mainMs, fromAsk: ready - asked, late: look.late, looks, roundTrip, cards: look.cards };
  } finally {
    driver.kill('SIGTERM');
    await exited;
    rmSync(home, { recursive: true, force: true });
    await sleep(300); // let the window and its session-bus name go before the next start
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  const source = join(work, 'history.json');
  spawnSync(process.execPath, [join(ROOT, 'bench/gen_history.mjs'), source, String(ENTRIES)], { stdio: 'inherit' });
  const results = { empty: [], large: [] };
  try {
    await oneStart(false, source); // warm-up of each, discarded: files in the page cache
    await oneStart(true, source);
    for (let i = 0; i < RUNS; i++) {
      for (const [name, withHistory] of [['empty', false], ['large', true]]) {
        const r = await oneStart(withHistory, source);
        results[name].push(r);
        console.log(`run ${i + 1} ${name === 'empty' ? 'empty history' : `${ENTRIES} entries`}: ready ${r.fromMain.toFixed(0)} ms after main `
          + `(${r.fromAsk.toFixed(0)} ms after the session was asked for)${r.late ? ' LATE LOOK: at most' : ''}, `
          + `${r.looks + 1} looks, a look costs ${r.roundTrip.toFixed(1)} ms, ${r.cards} history cards drawn`);
      }
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  const row = (name, rows) => {
    const exact = rows.filter((r) => !r.late);
    return `${name}: ${median(rows.map((r) => r.fromMain)).toFixed(0)} ms (min ${Math.min(...rows.map((r) => r.fromMain)).toFixed(0)}, `
      + `max ${Math.max(...rows.map((r) => r.fromMain)).toFixed(0)}; ${exact.length} of ${rows.length} runs exact`
      + `${exact.length && exact.length < rows.length ? `, exact ones alone ${median(exact.map((r) => r.fromMain)).toFixed(0)} ms` : ''})`;
  };
  const empty = median(results.empty.map((r) => r.fromMain));
  const large = median(results.large.map((r) => r.fromMain));
  console.log(`ready for typing, from main, medians of ${RUNS}: ${row('empty history', results.empty)}; `
    + `${row(`${ENTRIES} entries`, results.large)}; ratio ${(large / empty).toFixed(2)} (target at most 1.30); `
    + `a look through the driver costs ${median([...results.empty, ...results.large].map((r) => r.roundTrip)).toFixed(1)} ms (median)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
