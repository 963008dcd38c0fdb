#!/usr/bin/env node
// Memory over a long day: many runs, one after the other in one window, each streaming a reply of
// about 20 KB in 400 fragments from the scripted provider, the output box cleared before each
// run. Every ten runs (and after the first and the fifth) it prints the proportional set size
// (Pss, the sum in /proc/PID/smaps_rollup) of the window's process and of each of its WebKit
// processes, and their total.
//
//   bench/page_stream.sh bench/page_memory.mjs     (starts the display, session bus and keyring)
//
// RUNS (200 by default) sets the number of runs; SETTLE_MS (1000) how long the window is left
// idle before each reading, so that what a run set going (a frame, a timer) has finished.
import { readFileSync, readdirSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProviderServer } from '../scripts/provider-server.mjs';
import { quitFully, startApp, type, until, useScriptedProvider } from '../e2e/page-support.mjs';

const RUNS = Number(process.env.RUNS ?? 200);
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 1000);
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

function pssMiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) / 1024;
}

function processName(pid, appPid) {
  if (pid === appPid) return 'window';
  return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
}

function reading(appPid) {
  const row = {};
  for (const pid of processTree(appPid)) {
    try {
      row[`${processName(pid, appPid)} ${pid}`] = pssMiB(pid);
    } catch {
      // a process that ended between the listing and the reading
    }
  }
  row.total = Object.values(row).reduce((a, b) => a + b, 0);
  return row;
}

async function oneRun(app) {
  await app.clear('#outputText');
  await app.run(() => document.getElementById('formatBtn').click());
  await until(() => app.run(() => !window.__norvexPage.state.running
    && document.getElementById('cancelBtn').classList.contains('hidden')),
  { timeout: 60000, interval: 50, what: 'the end of the run' });
  const shown = await app.run(() => document.getElementById('outputText').value.length);
  if (shown < 19000) throw new Error(`the run showed ${shown} characters`);
}

async function main() {
  const server = await startProviderServer();
  const app = await startApp();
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
        series.push([run, row]);
        const parts = Object.entries(row).map(([name, mib]) => `${name} ${mib.toFixed(1)}`);
        console.log(`after run ${run} (${((Date.now() - started) / 1000).toFixed(0)} s): Pss MiB: ${parts.join(', ')}`);
      }
    }
  } finally {
    await quitFully(app);
    await server.close();
  }
  const base = series.find(([run]) => run === 10) ?? series[0];
  const last = series[series.length - 1];
  const names = Object.keys(last[1]);
  const growth = names.map((name) => `${name} ${(last[1][name] - (base[1][name] ?? 0)).toFixed(1)}`);
  console.log(`growth from run ${base[0]} to run ${last[0]}, MiB: ${growth.join(', ')}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
