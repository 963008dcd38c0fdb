// Drives norvex-bridge from Node tests: a private home folder per bridge, requests matched to
// replies by id, events collected per channel in arrival order.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const BRIDGE = process.env.NORVEX_BRIDGE ?? new URL('../../../../build/norvex-bridge', import.meta.url).pathname;

// The version the program reports, as package.json carries it (packaging_version checks that
// file against the CMake project version the program is built with).
export const VERSION = JSON.parse(readFileSync(new URL('../../../../package.json', import.meta.url), 'utf8')).version;

export function makeHome() {
  return mkdtempSync(join(tmpdir(), 'norvex-home-'));
}

export function dataDir(home) {
  return join(home, '.local', 'share', 'com.quendry.norvex');
}

export class Bridge {
  // options.home: the HOME of the bridge (a fresh temporary one by default); options.env: extra
  // environment variables; options.cwd: its working folder; options.prefix: a command and its
  // arguments that start the bridge (such as setpriv, to run it as another user).
  constructor(options = {}) {
    this.ownsHome = !options.home;
    this.home = options.home ?? makeHome();
    this.nextId = 1;
    this.nextChannel = 1;
    this.pending = new Map();
    this.events = new Map();
    this.lines = [];
    const env = { ...process.env, HOME: this.home, ...(options.env ?? {}) };
    delete env.XDG_DATA_HOME;
    if (options.env?.XDG_DATA_HOME) env.XDG_DATA_HOME = options.env.XDG_DATA_HOME;
    const [command, ...args] = [...(options.prefix ?? []), BRIDGE];
    this.child = spawn(command, args, { env, cwd: options.cwd, stdio: ['pipe', 'pipe', 'inherit'] });
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    createInterface({ input: this.child.stdout }).on('line', (line) => this.onLine(line));
  }

  get dataDir() {
    return dataDir(this.home);
  }

  onLine(line) {
    this.lines.push(line);
    const msg = JSON.parse(line);
    if ('channel' in msg && 'event' in msg) {
      if (!this.events.has(msg.channel)) this.events.set(msg.channel, []);
      this.events.get(msg.channel).push(msg.event);
      return;
    }
    const waiter = this.pending.get(msg.id);
    if (waiter) {
      this.pending.delete(msg.id);
      waiter(msg);
    }
  }

  // Sends one request; resolves with the raw reply object ({id, ok} or {id, error}). `members`
  // go beside "cmd" (such as historyReplies).
  request(cmd, args, members = {}) {
    const id = this.nextId++;
    const msg = args === undefined ? { id, cmd, ...members } : { id, cmd, args, ...members };
    return this.send(JSON.stringify(msg), id);
  }

  send(line, id) {
    const reply = new Promise((resolve) => this.pending.set(id, resolve));
    this.child.stdin.write(line + '\n');
    return reply;
  }

  // Resolves with the result; rejects with an Error whose message is the core's string.
  async call(cmd, args, members) {
    const reply = await this.request(cmd, args, members);
    if ('error' in reply) {
      const err = new Error(reply.error);
      err.reply = reply;
      throw err;
    }
    return reply.ok;
  }

  channel() {
    const number = this.nextChannel++;
    this.events.set(number, []);
    return { channel: number };
  }

  eventsOf(channel) {
    return this.events.get(channel.channel) ?? [];
  }

  async close() {
    this.child.stdin.end();
    const code = await this.exited;
    if (this.ownsHome) rmSync(this.home, { recursive: true, force: true });
    return code;
  }
}
