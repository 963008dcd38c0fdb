// Per-call latency of load_history and save_history_entry through norvex-bridge on a large
// history, beside `cp` of the same bytes. Times run from writing the request line to receiving
// the whole reply line (the reply carries the whole history, about as many bytes as the file).
// Usage: node bench/history_store.mjs --bridge build/norvex-bridge [--entries 10000] [--runs 10]
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const options = { bridge: 'build/norvex-bridge', entries: '10000', runs: '10' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
const runs = Number(options.runs);

const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
const dataDir = join(home, '.local', 'share', 'com.quendry.norvex');
mkdirSync(dataDir, { recursive: true });
const historyPath = join(dataDir, 'history.json');
const generator = fileURLToPath(new URL('gen_history.mjs', import.meta.url));
spawnSync(process.execPath, [generator, historyPath, options.entries], { stdio: 'inherit' });
const bytes = statSync(historyPath).size;

// The bridge, with replies read as raw lines: no JSON parsing on this side.
const child = spawn(options.bridge, [], {
  env: { ...process.env, HOME: home, XDG_DATA_HOME: '' },
  stdio: ['pipe', 'pipe', 'inherit'],
});
let buffered = [];
let waiting = null;
child.stdout.on('data', (chunk) => {
  let at = chunk.indexOf(10);
  if (at < 0) {
    buffered.push(chunk);
    return;
  }
  buffered.push(chunk.subarray(0, at));
  const line = Buffer.concat(buffered);
  buffered = [chunk.subarray(at + 1)];
  const resolve = waiting;
  waiting = null;
  resolve(line);
});
let nextId = 1;
function call(cmd, args) {
  const line = JSON.stringify({ id: nextId++, cmd, args });
  return new Promise((resolve) => {
    waiting = resolve;
    child.stdin.write(line + '\n');
  });
}

const saveArgs = {
  category: 'Note di riunione', provider: 'anthropic', model: 'claude-sonnet-4-5',
  inputText: 'Testo grezzo della riunione di oggi, con più dettagli. '.repeat(28),
  sentText: 'Testo grezzo della riunione di oggi, con più dettagli. '.repeat(29),
  outputMarkdown: '# Verbale\n\n- Punto discusso, già deciso.\n'.repeat(36),
  title: 'Verbale di oggi',
};

async function timeCalls(cmd, args) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    const reply = await call(cmd, args);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (reply.subarray(0, 40).toString().includes('"error"')) throw new Error(reply.toString());
  }
  return times;
}

// `cp` alone, and `cp` followed by `sync` of the copy: a save also flushes its file to the disk
// before it renames it into place, so the second is the physical floor of a durable save.
function timeCp(withSync) {
  const times = [];
  const target = join(home, 'copia.json');
  const script = withSync ? 'cp "$1" "$2" && sync "$2"' : 'cp "$1" "$2"';
  for (let i = 0; i < runs; i++) {
    rmSync(target, { force: true });
    const start = process.hrtime.bigint();
    const done = withSync
      ? spawnSync('sh', ['-c', script, 'sh', historyPath, target])
      : spawnSync('cp', [historyPath, target]);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (done.status !== 0) throw new Error('cp failed');
  }
  return times;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

await call('load_history'); // warm the page cache and the process
const load = await timeCalls('load_history');
const save = await timeCalls('save_history_entry', saveArgs);
const cp = timeCp(false);
const cpSync = timeCp(true);
child.stdin.end();
await new Promise((resolve) => child.on('exit', resolve));
rmSync(home, { recursive: true, force: true });

const cpMedian = median(cp);
const cpSyncMedian = median(cpSync);
const row = (name, times) => `${name.padEnd(24)}${fmt(median(times)).padStart(10)}   (min ${fmt(Math.min(...times))}, max ${fmt(Math.max(...times))})`;
console.log(`history: ${options.entries} entries, ${(bytes / 1e6).toFixed(1)} MB; ${runs} runs each, medians`);
console.log(row('cp', cp));
console.log(row('cp + sync of the copy', cpSync));
console.log(`${row('load_history', load)}   ${(median(load) / cpMedian).toFixed(1)}x cp`);
console.log(`${row('save_history_entry', save)}   ${(median(save) / cpMedian).toFixed(1)}x cp, ` +
  `${(median(save) / cpSyncMedian).toFixed(1)}x cp + sync`);
