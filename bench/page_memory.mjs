#!/usr/bin/env node
// Memory over a long day: many runs, one after the other in one window, each streaming a reply of
// about 20 KB in 400 fragments from the scripted provider, the output box cleared before each
// run. Every ten runs (and after the first and the fifth) it prints the proportional set size
// (Pss, the sum in /proc/PID/smaps_rollup) of the window's process and of each of its WebKit
// processes, and their total; then the same without the pages of files, which, unlike the whole
// Pss, does not move when other programs on the machine map the same libraries.
//
//   bench/page_stream.sh bench/page_memory.mjs     (starts the display, session bus and keyring)
//
// RUNS (200 by default) sets the number of runs; SETTLE_MS (3000) how long the window is left
// idle before each reading, so that what a run set going (a frame, a timer) has finished and the
// window has given back what it kept for reuse (it does after 2 s without page traffic), as it
// would between a user's runs.
// MALLOC_INFO=<folder>: at each reading, gdb also writes glibc's malloc_info() of the window's
// process (every arena: its size and its free blocks) to <folder>/malloc-info-<run>.xml.
// GC_LOG=1: JavaScriptCore logs its collections (JSC_logGC), and each reading adds the size of the
// page's JavaScript heap after the last full collection, that is, what the page still holds.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProviderServer } from '../scripts/provider-server.mjs';
import { quitFully, startApp, type, until, useScriptedProvider } from '../e2e/page-support.mjs';
import { processMemory } from '../e2e/testing/app.mjs';

const RUNS = Number(process.env.RUNS ?? 200);
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 3000);
// 400 fragments of 50 bytes: a line of Markdown-like text every second fragment.
const FRAGMENTS = Array.from({ length: 400 }, (_, i) =>
  (i % 2 ? `frammento ${String(i).padStart(3, '0')} del testo riorganizzato` : '- punto ').padEnd(49, '.') + (i % 2 ? '\n' : ' '));

// The process and every process it started (WebKit's web and network processes), by pid.
function processTree(pid) {
  const out = [pid];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    let children = '';
    try {
      children = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8');
    } catch {
      continue; // the thread ended meanwhile
    }
    for (const child of children.trim().split(/\s+/).filter(Boolean)) out.push(...processTree(Number(child)));
  }
  return out;
}

function processName(pid, appPid) {
  if (pid === appPid) return 'window';
  return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
}

// Pss, whole and without file pages, of each process, and their totals, in MiB.
function reading(appPid) {
  const row = {};
  for (const pid of processTree(appPid)) {
    try {
      row[`${processName(pid, appPid)} ${pid}`] = processMemory(pid);
    } catch {
      // a process that ended between the listing and the reading
    }
  }
  const sum = (key) => Object.values(row).reduce((a, b) => a + b[key], 0);
  row.total = { pss: sum('pss'), anon: sum('anon') };
  return row;
}

const shown = (row, key) => Object.entries(row).map(([name, m]) => `${name} ${m[key].toFixed(1)}`).join(', ');

// glibc's own account of the heap of a running process, through gdb (Debian's gdb package).
function writeMallocInfo(pid, path) {
  execFileSync('gdb', ['-p', String(pid), '-batch', '-nx',
    '-ex', `set $f = (void *) fopen("${path}", "w")`,
    '-ex', 'call (int) malloc_info(0, $f)',
    '-ex', 'call (int) fclose($f)'], { stdio: 'ignore', timeout: 60000 });
}

// From JavaScriptCore's log of collections: the heap after the last full collection, in MiB,
// and how many full collections there were. A collection logs "START ... => FullCollection" and
// ends with "=> <size>kb, ... END]" on the same heap.
function lastFullCollection(log) {
  const kinds = new Map();
  let last = null;
  let count = 0;
  for (const line of log.split('\n')) {
    const start = /^\[GC<(\w+)>: START .*=> (\w+)Collection/.exec(line);
    if (start) kinds.set(start[1], start[2]);
    const end = /^\[GC<(\w+)>: .*=> (\d+)kb, .*END\]/.exec(line);
    if (end && kinds.get(end[1]) === 'Full') {
      last = Number(end[2]) / 1024;
      count++;
    }
  }
  return { last, count };
}

async function oneRun(app) {
  await app.clear('#outputText');
  await app.run(() => document.getElementById('formatBtn').click());
  await until(() => app.run(() => !window.__norvexPage.store.running
    && document.getElementById('cancelBtn').classList.contains('hidden')),
  { timeout: 60000, interval: 50, what: 'the end of the run' });
  const length = await app.run(() => document.getElementById('outputText').value.length);
  if (length < 19000) throw new Error(`the run showed ${length} characters`);
}

async function main() {
  const server = await startProviderServer();
  const app = await startApp(process.env.GC_LOG ? { env: { JSC_logGC: '1' } } : undefined);
  const series = [];
  try {
    const id = server.add({ play: 'openai', fragments: FRAGMENTS });
    await useScriptedProvider(app, server, id);
    await type(app, '#inputText', 'Testo da riorganizzare per la misura della memoria.');
    const pid = app.pid;
    const started = Date.now();
    for (let run = 1; run <= RUNS; run++) {
      await oneRun(app);
      if (run === 1 || run === 5 || run % 10 === 0) {
        await sleep(SETTLE_MS);
        const row = reading(pid);
        if (process.env.MALLOC_INFO) writeMallocInfo(pid, join(process.env.MALLOC_INFO, `malloc-info-${run}.xml`));
        series.push([run, row]);
        let heap = '';
        if (process.env.GC_LOG) {
          const { last, count } = lastFullCollection(app.driver.stderrText);
          heap = `; page's JavaScript heap after the last of ${count} full collections: ${last?.toFixed(1)} MiB`;
        }
        console.log(`after run ${run} (${((Date.now() - started) / 1000).toFixed(0)} s): `
          + `Pss MiB: ${shown(row, 'pss')}; Pss MiB without file pages: ${shown(row, 'anon')}${heap}`);
      }
    }
  } finally {
    await quitFully(app);
    await server.close();
  }
  const base = series.find(([run]) => run === 10) ?? series[0];
  const last = series[series.length - 1];
  const growth = (key) => Object.keys(last[1])
    .map((name) => `${name} ${(last[1][name][key] - (base[1][name]?.[key] ?? 0)).toFixed(1)}`).join(', ');
  console.log(`growth from run ${base[0]} to run ${last[0]}, MiB: Pss: ${growth('pss')}; without file pages: ${growth('anon')}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
