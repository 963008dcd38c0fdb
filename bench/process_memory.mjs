// Processes and their memory, for the start-up and memory benchmarks: a process tree from /proc,
// the Pss of each process (whole, and its anonymous and file parts), and the Pss of one process
// by mapping (libraries, heap, anonymous memory) from /proc/PID/smaps.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

export function descendants(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const all = [rootPid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// The role of a process of the tree: the window (the root), WebKit's web and network processes,
// Chromium's renderer and others by their --type, anything else by its name.
export function role(pid, rootPid) {
  if (pid === rootPid) return 'window';
  const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  if (comm.startsWith('WebKitWebProces')) return 'web';
  if (comm.startsWith('WebKitNetworkPr')) return 'network';
  const type = /--type=(\S+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' '));
  return type ? `chromium ${type[1]}` : comm;
}

// MiB from /proc/PID/smaps_rollup: pss, rss, uss (private pages), anon (Pss_Anon + Pss_Shmem:
// heaps, stacks, JavaScript heap, shared buffers) and file (Pss_File: mostly libraries).
export function rollup(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return {
    pss: kib('Pss') / 1024,
    rss: kib('Rss') / 1024,
    uss: (kib('Private_Clean') + kib('Private_Dirty')) / 1024,
    anon: (kib('Pss_Anon') + kib('Pss_Shmem')) / 1024,
    file: kib('Pss_File') / 1024,
  };
}

// The tree's memory: the sums, and each process by role (several of one role add up).
export function treeMemory(rootPid) {
  const total = { pss: 0, rss: 0, uss: 0, anon: 0, file: 0 };
  const byRole = {};
  for (const pid of descendants(rootPid)) {
    let m;
    let name;
    try {
      m = rollup(pid);
      name = role(pid, rootPid);
    } catch {
      continue; // gone meanwhile, or a kernel thread
    }
    byRole[name] ??= { pss: 0, rss: 0, uss: 0, anon: 0, file: 0, pids: [] };
    for (const key of Object.keys(total)) {
      total[key] += m[key];
      byRole[name][key] += m[key];
    }
    byRole[name].pids.push(pid);
  }
  return { ...total, byRole };
}

// Pss in KiB of one process by mapping: the file's path, or [heap], [stack], [anon] (anonymous
// mappings without a name, where glibc's thread heaps, JavaScriptCore and WebKit's allocator
// keep their memory), [anon: name] for named ones.
export function pssByMapping(pid) {
  const out = new Map();
  let name = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      name = head[1] || '[anon]';
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && name !== null) out.set(name, (out.get(name) ?? 0) + Number(pss[1]));
  }
  return out;
}

export function launch(command, args, env) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  child.exited = once(child, 'exit');
  return child;
}

export async function stop(child) {
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const killer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, 2000);
  await child.exited;
  clearTimeout(killer);
  await sleep(300); // let the window and the session-bus name go before the next start
}

// Processor time (clock ticks) used so far by a process tree.
function treeTicks(rootPid) {
  let ticks = 0;
  for (const pid of descendants(rootPid)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      // gone meanwhile
    }
  }
  return ticks;
}

// Waits until the process has read at least `bytes` (rchar of /proc/PID/io: its history file,
// read by the start-up load), then until its whole tree has been quiet (under 5 % of one
// processor) for a second: the page has parsed and drawn what the load brought. Resolves with the
// milliseconds waited, or rejects after `timeoutMs`.
export async function settledAfterReading(pid, bytes, timeoutMs = 60000) {
  const start = Date.now();
  const io = () => Number(/^rchar: (\d+)/m.exec(readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);
  while (io() < bytes) {
    if (Date.now() - start > timeoutMs) throw new Error('the history was not read in time');
    await sleep(100);
  }
  let before = treeTicks(pid);
  for (;;) {
    await sleep(1000);
    const after = treeTicks(pid);
    if (after - before <= 5) return Date.now() - start;
    if (Date.now() - start > timeoutMs) throw new Error('the app did not settle in time');
    before = after;
  }
}
