// Cold start and memory of the Norvex window beside the floor of its toolkit and beside Debian's
// Chromium in app mode showing the same page, in one run. Run it through bench/shell_startup.sh,
// which provides a virtual display and a private session bus, builds the floor program and
// installs Chromium when it is missing.
//
//   cold start  process start to the first reply delivered to the page:
//               norvex-automation  the "first-delivery" mark of NORVEX_TEST_TRACE=1, taken when
//                                  the script that carried get_app_info's reply has run in the page;
//               norvex (shipped)   no hooks, so the moment get_app_info renames settings.json into
//                                  place, just before its reply is queued (an inotify watch);
//               floor              bench/floor_window.c: GTK 3 + webkit2gtk-4.1, one page that posts
//                                  one message through a script message handler and gets one
//                                  answer; its "first-delivery" mark, taken like Norvex's;
//               norvex (shipped) with 10,000 entries: the same, with a history of 10,000 entries
//                                  (48.5 MB, bench/gen_history.mjs) in its data folder; its memory
//                                  is read once the window has read the file and its processes
//                                  have been quiet for a second, plus 2.5 s (and at least 5 s
//                                  after the start);
//               chromium --app     the page's first reply arrives over loopback HTTP from a shim
//                                  of window.norvex that forwards every call to norvex-bridge; the
//                                  shim then reports to the bench server (one extra loopback request).
//   memory      the sum of Pss (/proc/PID/smaps_rollup) over the process and all its descendants
//               (web, network and GPU processes), 5 s after the start; each process's share is
//               printed too. Pss splits a shared page
//               among every process that maps it, so another WebKit app running at the same time
//               lowers Norvex's figure: each run first waits (up to a minute) until no other
//               browser process runs (15 s at most), and runs that still had company are left out of
//               the Pss summary unless no run was alone. Rss and Uss (private pages) are shown beside it.
// One warm-up run of each is discarded, so every measured run starts with the files in the page
// cache. Every run gets a fresh HOME (and, for Chromium, a fresh profile). Nothing leaves the
// machine: the pages are served on 127.0.0.1 and Chromium's other traffic is sent to a closed
// loopback port.
//
// With --baseline <folder> (another build's folder, or one holding its norvex), that build's
// shipped norvex runs too, empty and with the large history, taking turns with this one, and the
// table shows it beside this build.
//
// Usage: NORVEX_FLOOR_WINDOW=<floor program> node bench/shell_startup.mjs [--build build] [--runs 10]
//          [--baseline folder]
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, watch } from 'node:fs';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { descendants, launch, settledAfterReading, stop, treeMemory } from './process_memory.mjs';

const root = new URL('..', import.meta.url).pathname;
const options = { build: 'build', runs: '10' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
const build = join(root, options.build);
const RUNS = Number(options.runs);
const baseline = options.baseline ? resolve(root, options.baseline) : null;
const MEMORY_AFTER_MS = 5000;
const FLOOR = process.env.NORVEX_FLOOR_WINDOW;
if (!FLOOR) throw new Error('NORVEX_FLOOR_WINDOW must name the floor program (bench/shell_startup.sh builds it)');
const ENTRIES = 10000;

const now = () => Number(process.hrtime.bigint() / 1000n); // µs, CLOCK_MONOTONIC like GLib's

// ---- processes ----

// WebKit or Chromium processes that are not ours share library pages with ours and so lower our
// Pss: such a run is marked, and the summary keeps the runs without them apart.
function foreignBrowsers(rootPid) {
  const ours = new Set(descendants(rootPid));
  return readdirSync('/proc').filter((e) => /^\d+$/.test(e) && !ours.has(Number(e))).some((e) => {
    try {
      return /^(WebKitWebProces|WebKitNetworkPr|chromium)/.test(readFileSync(`/proc/${e}/comm`, 'utf8'));
    } catch {
      return false;
    }
  });
}

async function quiet() {
  for (let waited = 0; waited < 15000 && foreignBrowsers(-1); waited += 500) await sleep(500);
}

async function memoryAt(start, child) {
  await sleep(Math.max(0, start / 1000 + MEMORY_AFTER_MS - now() / 1000));
  return { ...treeMemory(child.pid), shared: foreignBrowsers(child.pid) };
}

// ---- the three contenders ----

// A program that writes "norvex-trace <mark> <µs>" lines: norvex-automation, the floor.
async function runMarked(command, env) {
  const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  const start = now();
  const child = launch(command, [], { HOME: home, NO_AT_BRIDGE: '1', ...env });
  const marks = {};
  createInterface({ input: child.stderr }).on('line', (line) => {
    const m = /^norvex-trace (\S+) (\d+)/.exec(line);
    if (m && !(m[1] in marks)) marks[m[1]] = (Number(m[2]) - start) / 1000;
  });
  const memory = await memoryAt(start, child);
  await stop(child);
  rmSync(home, { recursive: true, force: true });
  return { startMs: marks['first-delivery'] ?? NaN, memory, marks };
}

const runAutomation = () => runMarked(join(build, 'norvex-automation'), { NORVEX_TEST_TRACE: '1' });
const runFloor = () => runMarked(FLOOR, {});
const runFloorDefaults = () => runMarked(FLOOR, { FLOOR_WEBKIT_DEFAULTS: '1' });

async function runShipped(history = null, folder = build) {
  const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  const dataDir = join(home, '.local', 'share', 'com.quendry.norvex');
  mkdirSync(dataDir, { recursive: true });
  if (history) copyFileSync(history, join(dataDir, 'history.json'));
  let written = null;
  const watcher = watch(dataDir, (type, name) => {
    if (written === null && name === 'settings.json') written = now();
  });
  const start = now();
  const child = launch(join(folder, 'norvex'), [], { HOME: home, NO_AT_BRIDGE: '1' });
  child.stderr.resume();
  if (history) {
    // With a large history the reading waits until the history is loaded and drawn, and the
    // window has been quiet long enough to give back what it kept for reuse (2 s).
    await settledAfterReading(child.pid, statSync(history).size);
    await sleep(2500);
  }
  const memory = await memoryAt(start, child);
  watcher.close();
  await stop(child);
  rmSync(home, { recursive: true, force: true });
  return { startMs: written === null ? NaN : (written - start) / 1000, memory };
}

// Serves the page to Chromium with a window.norvex shim whose calls norvex-bridge answers.
async function pageServer() {
  // The files the app embeds: the page's scripts (its modules in folders included, not its tests
  // or test handle), style and images, and the two vendored scripts.
  const files = {
    '/vendor/marked.min.js': join(root, 'node_modules/marked/marked.min.js'),
    '/vendor/purify.min.js': join(root, 'node_modules/dompurify/dist/purify.min.js'),
  };
  for (const entry of readdirSync(join(root, 'page'), { recursive: true })) {
    if (/\.(js|css|svg)$/.test(entry) && !entry.startsWith('testing/') && !entry.startsWith('vendor/')) {
      files[`/${entry}`] = join(root, 'page', entry);
    }
  }
  const types = { js: 'text/javascript', css: 'text/css', svg: 'image/svg+xml', html: 'text/html' };
  const shim = `(() => {
    let first = true;
    const invoke = async (cmd, args) => {
      const response = await fetch('/invoke', { method: 'POST', body: JSON.stringify({ cmd, args }) });
      const reply = await response.json();
      if (first) { first = false; fetch('/mark', { method: 'POST' }); }
      if ('error' in reply) throw reply.error;
      return reply.ok;
    };
    class Channel { constructor() { this.onmessage = null; } toJSON() { return { channel: 1 }; } }
    const none = async () => null;
    window.norvex = { invoke, Channel, dialog: { message: none, ask: async () => false, save: none },
      clipboard: { writeText: none, readText: async () => '' }, opener: { openUrl: none } };
  })();`;
  const index = readFileSync(join(root, 'page/index.html'), 'utf8')
    .replace('<script', '<script src="bench-bridge.js"></script>\n  <script');
  const state = { bridge: null, pending: new Map(), nextId: 1, marked: null };

  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://page').pathname;
    if (req.method === 'POST' && path === '/mark') {
      if (state.marked === null) state.marked = now();
      res.end();
      return;
    }
    if (req.method === 'POST' && path === '/invoke') {
      const chunks = [];
      for await (const c of req) chunks.push(c);
      const { cmd, args } = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      const id = state.nextId++;
      const reply = new Promise((resolve) => state.pending.set(id, resolve));
      state.bridge.stdin.write(`${JSON.stringify(args === undefined ? { id, cmd } : { id, cmd, args })}\n`);
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(await reply));
      return;
    }
    const body = path === '/index.html' ? index : path === '/bench-bridge.js' ? shim
      : files[path] ? readFileSync(files[path]) : null;
    if (body === null) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.split('.').pop()] });
    res.end(body);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    url: `http://127.0.0.1:${server.address().port}/index.html`,
    // A fresh norvex-bridge (and HOME) for each Chromium run.
    reset(home) {
      state.bridge?.kill();
      state.marked = null;
      state.pending.clear();
      state.bridge = spawn(join(build, 'norvex-bridge'), [], { env: { ...process.env, HOME: home }, stdio: ['pipe', 'pipe', 'ignore'] });
      createInterface({ input: state.bridge.stdout }).on('line', (line) => {
        const msg = JSON.parse(line);
        const resolve = state.pending.get(msg.id);
        if (resolve) {
          state.pending.delete(msg.id);
          resolve(msg);
        }
      });
    },
    marked: () => state.marked,
    close() {
      state.bridge?.kill();
      server.close();
    },
  };
}

async function runChromium(server) {
  const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
  server.reset(home);
  const start = now();
  const child = launch('chromium', [
    `--app=${server.url}`, '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${join(home, 'profile')}`, '--window-size=1280,820', '--no-default-browser-check',
    '--disable-default-apps', '--disable-domain-reliability', '--disable-breakpad', '--no-pings',
    '--disable-client-side-phishing-detection', '--password-store=basic',
    // Anything that is not the page goes nowhere: no name resolves but the loopback address,
    // and every proxied connection ends at a closed loopback port.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--proxy-server=http://127.0.0.1:9',
  ], { HOME: home });
  child.stderr.resume();
  const memory = await memoryAt(start, child);
  const marked = server.marked();
  await stop(child);
  rmSync(home, { recursive: true, force: true });
  return { startMs: marked === null ? NaN : (marked - start) / 1000, memory };
}

// ---- the run ----

function summary(values) {
  const sorted = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return { median: NaN, min: NaN, max: NaN, n: 0 };
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return { median, min: sorted[0], max: sorted.at(-1), n: sorted.length };
}

const server = await pageServer();
const work = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
const largeHistory = join(work, 'history.json');
spawnSync(process.execPath, [join(root, 'bench/gen_history.mjs'), largeHistory, String(ENTRIES)], { stdio: 'inherit' });
const historyMiB = statSync(largeHistory).size / 1048576;
const LARGE = `norvex, ${ENTRIES} entries`;
const contenders = [
  ['norvex-automation', runAutomation],
  ['norvex (shipped)', () => runShipped()],
  ['floor', runFloor],
  ['floor, WebKit defaults', runFloorDefaults],
  ['chromium --app', () => runChromium(server)],
  [LARGE, () => runShipped(largeHistory)],
];
const BASE = 'baseline norvex';
const BASE_LARGE = `baseline, ${ENTRIES} entries`;
if (baseline) {
  contenders.push([BASE, () => runShipped(null, baseline)], [BASE_LARGE, () => runShipped(largeHistory, baseline)]);
}
const results = new Map(contenders.map(([name]) => [name, []]));
for (const [, run] of contenders) await run(); // warm-up, discarded
for (let i = 0; i < RUNS; i++) {
  for (const [name, run] of contenders) {
    await quiet();
    const r = await run();
    results.get(name).push(r);
    const m = r.memory;
    process.stderr.write(`run ${i + 1}/${RUNS} ${name}: start ${r.startMs.toFixed(0)} ms, Pss ${m.pss.toFixed(0)} ` +
      `Rss ${m.rss.toFixed(0)} Uss ${m.uss.toFixed(0)} MiB${m.shared ? ' (other browser processes running)' : ''}\n`);
  }
}
server.close();
rmSync(work, { recursive: true, force: true });

const fmt = (s, unit) => `${s.median.toFixed(0)} ${unit} (min ${s.min.toFixed(0)}, max ${s.max.toFixed(0)}, n=${s.n})`;
console.log(`\nNorvex shell start-up and memory, ${RUNS} runs each (medians)`);
const pssOf = new Map();
const anonOf = new Map();
for (const [name, rows] of results) {
  const alone = rows.filter((r) => !r.memory.shared);
  const start = summary(rows.map((r) => r.startMs));
  const pss = summary((alone.length ? alone : rows).map((r) => r.memory.pss));
  pssOf.set(name, pss.median);
  anonOf.set(name, summary((alone.length ? alone : rows).map((r) => r.memory.anon)).median);
  console.log(`  ${name.padEnd(18)} first reply ${fmt(start, 'ms')}`);
  console.log(`  ${''.padEnd(18)} Pss after 5 s ${fmt(pss, 'MiB')} ` +
    `${alone.length ? 'in runs without' : 'ALL RUNS HAD'} other browser processes; ` +
    `Rss ${summary(rows.map((r) => r.memory.rss)).median.toFixed(0)}, Uss ${summary(rows.map((r) => r.memory.uss)).median.toFixed(0)} MiB`);
  const roles = [...new Set(rows.flatMap((r) => Object.keys(r.memory.byRole)))];
  const roleMedian = (name, key) => summary((alone.length ? alone : rows).map((r) => r.memory.byRole[name]?.[key] ?? 0)).median;
  console.log(`  ${''.padEnd(18)} Pss by process (without file pages): ${roles
    .map((name) => `${name} ${roleMedian(name, 'pss').toFixed(1)} (${roleMedian(name, 'anon').toFixed(1)})`).join(', ')} MiB`);
}
// Where norvex-automation's start-up time goes: the median time of each mark after the spawn.
const phases = results.get('norvex-automation').map((r) => r.marks);
const names = ['main', 'gtk-init', 'registered', 'activate', 'view-created', 'load-committed',
  'first-message', 'first-delivery'];
console.log(`  norvex-automation marks (median ms after spawn): ${names
  .map((n) => `${n} ${summary(phases.map((m) => m[n] ?? NaN)).median.toFixed(0)}`).join(', ')}`);
const chromium = pssOf.get('chromium --app');
const floor = pssOf.get('floor');
const startOf = (name) => summary(results.get(name).map((r) => r.startMs)).median;
const shipped = 'norvex (shipped)';
console.log(`\n  ${''.padEnd(34)}Norvex     floor  ratio | Norvex  chromium  ratio`);
console.log(`  ${'start to the first reply (ms)'.padEnd(34)}${startOf(shipped).toFixed(0).padStart(6)}${startOf('floor').toFixed(0).padStart(10)}`
  + `${(startOf(shipped) / startOf('floor')).toFixed(2).padStart(7)} |${startOf(shipped).toFixed(0).padStart(7)}`
  + `${startOf('chromium --app').toFixed(0).padStart(10)}${(startOf(shipped) / startOf('chromium --app')).toFixed(2).padStart(7)}`);
console.log(`  ${'Pss 5 s after start (MiB)'.padEnd(34)}${pssOf.get(shipped).toFixed(0).padStart(6)}${floor.toFixed(0).padStart(10)}`
  + `${(pssOf.get(shipped) / floor).toFixed(2).padStart(7)} |${pssOf.get(shipped).toFixed(0).padStart(7)}`
  + `${chromium.toFixed(0).padStart(10)}${(pssOf.get(shipped) / chromium).toFixed(2).padStart(7)}   (target: within 1.10x of the floor)`);
console.log(`  ${`Pss with ${ENTRIES} entries (MiB)`.padEnd(34)}${pssOf.get(LARGE).toFixed(0).padStart(6)}${floor.toFixed(0).padStart(10)}`
  + `${(pssOf.get(LARGE) / floor).toFixed(2).padStart(7)} |   above the floor ${(pssOf.get(LARGE) - floor).toFixed(0)} MiB = `
  + `${((pssOf.get(LARGE) - floor) / historyMiB).toFixed(2)}x the history file (${historyMiB.toFixed(1)} MiB; target: at most 2x)`);
const anon = (name) => anonOf.get(name);
console.log(`  ${'the same without file pages (MiB)'.padEnd(34)}${anon(shipped).toFixed(0).padStart(6)}${anon('floor').toFixed(0).padStart(10)}`
  + `${(anon(shipped) / anon('floor')).toFixed(2).padStart(7)} |${anon(shipped).toFixed(0).padStart(7)}`
  + `${anon('chromium --app').toFixed(0).padStart(10)}${(anon(shipped) / anon('chromium --app')).toFixed(2).padStart(7)}`);
console.log(`  ${`without file pages, ${ENTRIES} entries`.padEnd(34)}${anon(LARGE).toFixed(0).padStart(6)}${anon('floor').toFixed(0).padStart(10)}`
  + `${(anon(LARGE) / anon('floor')).toFixed(2).padStart(7)} |   above the floor ${(anon(LARGE) - anon('floor')).toFixed(0)} MiB = `
  + `${((anon(LARGE) - anon('floor')) / historyMiB).toFixed(2)}x the history file`);
console.log(`  (file pages, mostly WebKit's libraries, are shared with any other WebKit program running, which lowers`
  + ` their share in Pss; the figures without them do not move with the machine's other programs)`);
console.log(`  Pss ratio norvex/chromium: ${(pssOf.get(shipped) / chromium).toFixed(2)} (shipped), ` +
  `${(pssOf.get('norvex-automation') / chromium).toFixed(2)} (automation)`);
if (baseline) {
  console.log(`\n  against the floor, this build and the baseline (${options.baseline}), Pss / without file pages (MiB)`);
  for (const [label, mine, theirs] of [['empty history', shipped, BASE], [`${ENTRIES} entries`, LARGE, BASE_LARGE]]) {
    const row = (name) => `${pssOf.get(name).toFixed(0)} (${(pssOf.get(name) / floor).toFixed(2)}x) / `
      + `${anon(name).toFixed(0)} (${(anon(name) / anon('floor')).toFixed(2)}x)`;
    console.log(`  ${label.padEnd(16)} this build ${row(mine)}   baseline ${row(theirs)}`);
  }
}
