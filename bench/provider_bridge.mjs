// A minimal norvex-bridge driver for the provider benchmarks: requests by id, events by channel,
// and the moment each line arrived.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class BenchBridge {
  // command: the program and its arguments (norvex-bridge, or a wrapper such as /usr/bin/time).
  constructor(command, env) {
    this.nextId = 1;
    this.waiters = new Map();
    this.channels = new Map();
    this.child = spawn(command[0], command.slice(1), { env, stdio: ['pipe', 'pipe', 'inherit'] });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const at = performance.now();
      const msg = JSON.parse(line);
      if ('channel' in msg) {
        const listener = this.channels.get(msg.channel);
        if (listener) listener(msg.event, at);
        return;
      }
      this.waiters.get(msg.id)?.({ ...msg, at });
      this.waiters.delete(msg.id);
    });
  }

  // Sends a request; resolves with the reply and the time it arrived.
  request(cmd, args) {
    const id = this.nextId++;
    const reply = new Promise((resolve) => this.waiters.set(id, resolve));
    this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    return reply;
  }

  channel(listener) {
    const number = this.channels.size + 1;
    this.channels.set(number, listener);
    return { channel: number };
  }

  close() {
    this.child.stdin.end();
    return this.exited;
  }
}

export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, min: sorted[0], median: at(0.5), p95: at(0.95), max: sorted.at(-1) };
}
