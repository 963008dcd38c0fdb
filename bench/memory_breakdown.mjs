#!/usr/bin/env node
// What Norvex adds above the floor of its toolkit, process by process and mapping by mapping.
// Starts the shipped norvex (empty history, and with 10,000 entries), and the floor program
// (bench/floor_window.c, as it is and with WebKit's defaults), one at a time, each alone on the machine as far as it can wait for
// that, and 5 s after each start reads /proc/PID/smaps of the window's process and of WebKit's
// web and network processes. Prints, per process, Pss and its anonymous and file parts, then the
// mappings where Norvex and the floor differ most: libraries that only Norvex maps, the heap,
// anonymous memory. Medians over RUNS starts of each (3 by default). With the large history the
// reading waits until the window has read the file and its processes are quiet, plus 2.5 s.
//
//   bench/memory_breakdown.sh [--build build] [--runs 3]
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { descendants, launch, pssByMapping, role, rollup, settledAfterReading, stop } from './process_memory.mjs';

const root = new URL('..', import.meta.url).pathname;
const options = { build: 'build', runs: '3' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
const build = join(root, options.build);
const RUNS = Number(options.runs);
const FLOOR = process.env.NORVEX_FLOOR_WINDOW;
if (!FLOOR) throw new Error('NORVEX_FLOOR_WINDOW must name the floor program (bench/memory_breakdown.sh builds it)');
const ENTRIES = 10000;
const AFTER_MS = 5000;
const ROLES = ['window', 'web', 'network'];

// Another WebKit program running at the same time shares library pages with ours and lowers
// their Pss: wait (up to 30 s) until none runs.
function othersRunning(ours) {
  const mine = new Set(descendants(ours));
  return readdirSync('/proc').some((e) => {
    if (!/^\d+$/.test(e) || mine.has(Number(e))) return false;
    try {
      return /^(WebKitWebProces|WebKitNetworkPr|chromium)/.test(readFileSync(`/proc/${e}/comm`, 'utf8'));
    } catch {
      return false;
    }
  });
}

// Mappings of one file under one name: a library's segments add up; its version suffix is kept.
function byName(mappings) {
  const out = new Map();
  for (const [name, kib] of mappings) {
    const key = name.startsWith('/') ? basename(name) : name.replace(/^\[anon:.*\]$/, '[anon: named]');
    out.set(key, (out.get(key) ?? 0) + kib);
  }
  return out;
}

async function reading(command, history, env = {}) {
  for (let waited = 0; waited < 30000 && othersRunning(-1); waited += 500) await sleep(500);
  const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  if (history) {
    const data = join(home, '.local', 'share', 'com.quendry.norvex');
    mkdirSync(data, { recursive: true });
    copyFileSync(history, join(data, 'history.json'));
  }
  const started = Date.now();
  const child = launch(command, [], { HOME: home, NO_AT_BRIDGE: '1', ...env });
  child.stderr.resume();
  if (history) {
    await settledAfterReading(child.pid, statSync(history).size);
    await sleep(2500);
  }
  await sleep(Math.max(0, started + AFTER_MS - Date.now()));
  const out = { shared: othersRunning(child.pid) };
  for (const pid of descendants(child.pid)) {
    try {
      const name = role(pid, child.pid);
      if (!ROLES.includes(name)) continue;
      out[name] = { ...rollup(pid), mappings: byName(pssByMapping(pid)) };
    } catch {
      // gone meanwhile
    }
  }
  await stop(child);
  rmSync(home, { recursive: true, force: true });
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (kib) => (kib / 1024).toFixed(1);

// The median reading of each process and of each of its mappings.
function medianReading(readings) {
  const out = {};
  for (const name of ROLES) {
    const rows = readings.map((r) => r[name]).filter(Boolean);
    if (!rows.length) continue;
    const keys = new Set(rows.flatMap((r) => [...r.mappings.keys()]));
    out[name] = {
      pss: median(rows.map((r) => r.pss)), anon: median(rows.map((r) => r.anon)), file: median(rows.map((r) => r.file)),
      mappings: new Map([...keys].map((k) => [k, median(rows.map((r) => r.mappings.get(k) ?? 0))])),
    };
  }
  return out;
}

function compare(title, norvex, floor, names = ['Norvex', 'the floor']) {
  console.log(`\n${title}`);
  for (const name of ROLES) {
    const a = norvex[name];
    const b = floor[name];
    if (!a || !b) {
      console.log(`  ${name}: missing (${a ? names[1] : names[0]} had none)`);
      continue;
    }
    console.log(`  ${name}: Pss ${a.pss.toFixed(1)} vs ${b.pss.toFixed(1)} MiB (+${(a.pss - b.pss).toFixed(1)}); `
      + `anonymous ${a.anon.toFixed(1)} vs ${b.anon.toFixed(1)} (+${(a.anon - b.anon).toFixed(1)}); `
      + `files ${a.file.toFixed(1)} vs ${b.file.toFixed(1)} (+${(a.file - b.file).toFixed(1)})`);
    const only = [...a.mappings].filter(([k]) => k.includes('.so') && !b.mappings.has(k));
    const onlyKib = only.reduce((sum, [, kib]) => sum + kib, 0);
    console.log(`    libraries only ${names[0]} maps: ${only.length}, ${mib(onlyKib)} MiB: ${only.sort((x, y) => y[1] - x[1])
      .slice(0, 12).map(([k, kib]) => `${k} ${mib(kib)}`).join(', ')}`);
    const diffs = [...new Set([...a.mappings.keys(), ...b.mappings.keys()])]
      .map((k) => [k, (a.mappings.get(k) ?? 0) - (b.mappings.get(k) ?? 0)])
      .filter(([, d]) => Math.abs(d) >= 256).sort((x, y) => Math.abs(y[1]) - Math.abs(x[1])).slice(0, 12);
    console.log(`    largest differences (MiB): ${diffs.map(([k, d]) => `${k} ${d > 0 ? '+' : ''}${mib(d)}`).join(', ')}`);
  }
}

const work = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
const history = join(work, 'history.json');
spawnSync(process.execPath, [join(root, 'bench/gen_history.mjs'), history, String(ENTRIES)], { stdio: 'inherit' });
const contenders = {
  floor: [FLOOR, null], defaults: [FLOOR, null, { FLOOR_WEBKIT_DEFAULTS: '1' }],
  norvex: [join(build, 'norvex'), null], large: [join(build, 'norvex'), history],
};
const readings = { floor: [], defaults: [], norvex: [], large: [] };
const historyMiB = statSync(history).size / 1048576;
try {
  // One warm-up start of each, discarded, so that every measured start finds its files cached.
  for (const [command, , env] of Object.values(contenders)) {
    const child = launch(command, [], { HOME: work, NO_AT_BRIDGE: '1', ...env });
    child.stderr.resume();
    await sleep(3000);
    await stop(child);
  }
  for (let i = 0; i < RUNS; i++) {
    for (const [name, [command, hist, env]] of Object.entries(contenders)) {
      const r = await reading(command, hist, env);
      readings[name].push(r);
      process.stderr.write(`run ${i + 1}/${RUNS} ${name}: ${ROLES.map((n) => `${n} ${r[n]?.pss.toFixed(1)}`).join(', ')} MiB`
        + `${r.shared ? ' (other browser processes running)' : ''}\n`);
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
const m = Object.fromEntries(Object.entries(readings).map(([k, v]) => [k, medianReading(v)]));
console.log(`Pss 5 s after start by process, medians of ${RUNS} (MiB, Norvex vs the floor)`);
compare('norvex (shipped), empty history, against the floor', m.norvex, m.floor);
compare('the floor with WebKit\'s defaults (default context, web-browser cache model, page cache) against the floor', m.defaults, m.floor,
  ['the floor with defaults', 'the floor']);
compare(`norvex (shipped), ${ENTRIES} entries (history file ${historyMiB.toFixed(1)} MiB), against the empty history`, m.large, m.norvex,
  ['Norvex with the history', 'Norvex empty']);
