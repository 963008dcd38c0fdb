// Cancellation latency of format_text through norvex-bridge: from writing cancel_request to
// receiving the run's "__cancelled__" reply, while the run waits on a silent service (mid-stream,
// for the response head, and while connecting to a listener that never accepts).
//   node bench/provider_cancel.mjs [--runs 50]        # BUILD_DIR=build by default
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProviderServer } from '../scripts/provider-server.mjs';
import { BenchBridge, summary } from './provider_bridge.mjs';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 50;
const buildDir = process.env.BUILD_DIR ?? 'build';
const server = await startProviderServer();
const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
const dataDir = join(home, '.local', 'share', 'com.quendry.norvex');
mkdirSync(dataDir, { recursive: true });

const headId = server.add({ noHead: true });
const stages = {
  'mid-stream': {
    base: server.base(server.add({ play: 'openai', fragments: ['a', 'b'], silenceAfter: 2 })),
    reached: (events) => events.length > 0,
  },
  'response head': { base: server.base(headId), reached: (events, i) => server.requests(headId).length > i },
  // Nothing shows when the run starts connecting; it has registered within a few milliseconds.
  connecting: { base: `http://127.0.0.1:${server.silentPort}`, settle: 50 },
};
writeFileSync(join(dataDir, 'settings.json'), JSON.stringify({
  timeout_secs: 900,
  providers: Object.fromEntries(['custom', 'ollama', 'mistral'].map((id, i) => [id, {
    api_key: 'k', model: 'm', base_url: Object.values(stages)[i].base,
  }])),
}));
const providerOf = { 'mid-stream': 'custom', 'response head': 'ollama', connecting: 'mistral' };

const env = { ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent', http_proxy: '', HTTP_PROXY: '' };
delete env.XDG_DATA_HOME;
const bridge = new BenchBridge([join(buildDir, 'norvex-bridge')], env);
for (const [stage, { reached, settle }] of Object.entries(stages)) {
  const latencies = [];
  let late = 0;
  for (let i = 0; i < runs; i += 1) {
    const events = [];
    const requestId = `${stage}-${i}`;
    const done = bridge.request('format_text', {
      requestId, providerId: providerOf[stage], systemPrompt: 's', userText: 'u',
      onEvent: bridge.channel((event) => events.push(event)),
    });
    if (reached) while (!reached(events, i)) await sleep(1);
    else await sleep(settle);
    let sent = performance.now();
    bridge.request('cancel_request', { requestId });
    // A cancel_request that arrives before the run has registered its id is ignored; then the
    // next one counts.
    while (!(await Promise.race([done.then(() => true), sleep(500).then(() => false)]))) {
      late += 1;
      sent = performance.now();
      bridge.request('cancel_request', { requestId });
    }
    const reply = await done;
    if (reply.error !== '__cancelled__') throw new Error(`${stage}: ${JSON.stringify(reply)}`);
    latencies.push(reply.at - sent);
  }
  const s = summary(latencies);
  console.log(`${stage.padEnd(14)} n=${s.n} median ${s.median.toFixed(2)} ms, p95 ${s.p95.toFixed(2)} ms, max ${s.max.toFixed(2)} ms` +
    (late ? ` (${late} cancel_request came before the run had registered and was sent again)` : ''));
}
await bridge.close();
await server.close();
rmSync(home, { recursive: true, force: true });
