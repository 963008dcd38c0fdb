// Per-call latency of load_history, save_history_entry and delete_history_entry through one
// running norvex-bridge on a large history, beside `cp` of the same bytes (alone, and followed by
// `sync` of the copy), in one run. Each call is timed from writing the request line to the first
// byte of its reply (the command's work and the encoding of its reply, which carries the whole
// history, about as many bytes as the file) and to the whole reply line (plus the reply crossing
// the pipe into this process). The saves, the deletes and the copies take turns, so that all of
// them meet the same machine.
// Then the first change of a process, the window's case after its start: in a fresh bridge,
// load_history, then one save_history_entry or delete_history_entry timed to its reply's first
// byte, with the window's versioned replies and with the whole list in reply. The history is put
// back as it was and flushed before each; the load before it is timed too. --baseline <another
// norvex-bridge> takes turns with it, so that two builds meet the same machine.
// Usage: node bench/history_store.mjs --bridge build/norvex-bridge [--baseline <bridge>]
//        [--entries 10000] [--runs 10]
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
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
const pristine = join(home, 'history.orig');
copyFileSync(historyPath, pristine);

// A bridge, with replies read as raw lines: no JSON parsing on this side.
function startBridge(path) {
  const child = spawn(path, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: '' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let buffered = [];
  let waiting = null;
  child.stdout.on('data', (chunk) => {
    if (waiting && !waiting.first) waiting.first = process.hrtime.bigint();
    let at = chunk.indexOf(10);
    if (at < 0) {
      buffered.push(chunk);
      return;
    }
    buffered.push(chunk.subarray(0, at));
    const line = Buffer.concat(buffered);
    buffered = [chunk.subarray(at + 1)];
    const call = waiting;
    waiting = null;
    call.resolve({ line, first: call.first, last: process.hrtime.bigint() });
  });
  let nextId = 1;
  return {
    call(cmd, args, historyReplies) {
      const line = JSON.stringify({ id: nextId++, cmd, args, historyReplies });
      return new Promise((resolve) => {
        waiting = { resolve, first: 0n };
        child.stdin.write(line + '\n');
      });
    },
    async close() {
      child.stdin.end();
      await new Promise((resolve) => child.on('exit', resolve));
    },
  };
}
const bridge = startBridge(options.bridge);
const call = (cmd, args) => bridge.call(cmd, args);

const saveArgs = {
  category: 'Note di riunione', provider: 'anthropic', model: 'claude-sonnet-4-5',
  inputText: 'Testo grezzo della riunione di oggi, con più dettagli. '.repeat(28),
  sentText: 'Testo grezzo della riunione di oggi, con più dettagli. '.repeat(29),
  outputMarkdown: '# Verbale\n\n- Punto discusso, già deciso.\n'.repeat(36),
  title: 'Verbale di oggi',
};

// One call: milliseconds to the first byte of the reply and to the whole reply.
async function timeCall(cmd, args, on = bridge, historyReplies = undefined) {
  const start = process.hrtime.bigint();
  const { line, first, last } = await on.call(cmd, args, historyReplies);
  if (line.subarray(0, 40).toString().includes('"error"')) throw new Error(line.toString().slice(0, 300));
  return { first: Number(first - start) / 1e6, whole: Number(last - start) / 1e6 };
}

// `cp` alone, and `cp` followed by `sync` of the copy: a save also flushes its file to the disk
// before it renames it into place, so the second is the physical floor of a durable save. Each is
// one process (two for cp + sync), started from here.
function timeCp(withSync) {
  const target = join(home, 'copia.json');
  rmSync(target, { force: true });
  const start = process.hrtime.bigint();
  const done = withSync
    ? spawnSync('sh', ['-c', 'cp "$1" "$2" && sync "$2"', 'sh', historyPath, target])
    : spawnSync('cp', [historyPath, target]);
  if (done.status !== 0) throw new Error('cp failed');
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// The generated history's ids (bench/gen_history.mjs): the deletes take the oldest entries.
const generatedId = (i) => `5f0c1d2e-3a4b-4c5d-8e6f-${i.toString(16).padStart(12, '0')}`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

await call('load_history'); // warm the page cache and the process
const times = { cp: [], cpSync: [], load: [], save: [], del: [] };
for (let i = 0; i < runs; i++) {
  times.load.push(await timeCall('load_history'));
  times.save.push(await timeCall('save_history_entry', saveArgs));
  times.del.push(await timeCall('delete_history_entry', { id: generatedId(i) }));
  times.cp.push(timeCp(false));
  times.cpSync.push(timeCp(true));
}
await bridge.close();

// The first change of a fresh bridge after its load, for each build, reply form and command.
const builds = [['now', options.bridge], ...(options.baseline ? [['baseline', options.baseline]] : [])];
const forms = [['versioned', 'versioned'], ['whole list', undefined]];
const changes = [
  ['save_history_entry', () => saveArgs],
  ['delete_history_entry', (i) => ({ id: generatedId(5000 + i) })],
];
const first = {};
const firstCpSync = [];
for (let i = 0; i < runs; i++) {
  for (const [build, path] of builds) {
    for (const [form, historyReplies] of forms) {
      for (const [cmd, args] of changes) {
        copyFileSync(pristine, historyPath);
        spawnSync('sync', [historyPath]);
        const fresh = startBridge(path);
        const load = await timeCall('load_history', undefined, fresh, historyReplies);
        const t = await timeCall(cmd, args(i), fresh, historyReplies);
        await fresh.close();
        (first[`${build}|${form}|${cmd}`] ??= []).push(t.first);
        (first[`${build}|${form}|load_history`] ??= []).push(load.first);
      }
    }
  }
  firstCpSync.push(timeCp(true));
}
rmSync(home, { recursive: true, force: true });

const cp = median(times.cp);
const cpSync = median(times.cpSync);
const spread = (xs) => `(min ${fmt(Math.min(...xs))}, max ${fmt(Math.max(...xs))})`;
console.log(`history: ${options.entries} entries, ${(bytes / 1e6).toFixed(1)} MB; ${runs} rounds, medians`);
console.log(`${'cp'.padEnd(22)}${fmt(cp).padStart(10)} ${spread(times.cp)}`);
console.log(`${'cp + sync of the copy'.padEnd(22)}${fmt(cpSync).padStart(10)} ${spread(times.cpSync)}`);
for (const [name, key] of [['load_history', 'load'], ['save_history_entry', 'save'], ['delete_history_entry', 'del']]) {
  const first = times[key].map((t) => t.first);
  const whole = times[key].map((t) => t.whole);
  console.log(`${name.padEnd(22)}${fmt(median(whole)).padStart(10)} ${spread(whole)}: ${(median(whole) / cp).toFixed(1)}x cp, `
    + `${(median(whole) / cpSync).toFixed(2)}x cp + sync; to the reply's first byte ${fmt(median(first))}: `
    + `${(median(first) / cpSync).toFixed(2)}x cp + sync`);
}

const floor = median(firstCpSync);
console.log(`\nthe first change after a load, one fresh bridge each, to the reply's first byte; `
  + `cp + sync of the copy ${fmt(floor)} ${spread(firstCpSync)}`);
for (const [form] of forms) {
  for (const cmd of ['load_history', ...changes.map(([name]) => name)]) {
    const cells = builds.map(([build]) => {
      const xs = first[`${build}|${form}|${cmd}`];
      return `${build} ${fmt(median(xs))} ${spread(xs)} ${(median(xs) / floor).toFixed(2)}x`;
    });
    const ratio = builds.length > 1
      ? `; now/baseline ${(median(first[`now|${form}|${cmd}`]) / median(first[`baseline|${form}|${cmd}`])).toFixed(2)}`
      : '';
    console.log(`${`${cmd}, ${form}`.padEnd(34)}${cells.join('; ')}${ratio}`);
  }
}
