// 100 format_text runs at once through one norvex-bridge, each streaming its own reply from the
// scripted server; checks every reply and event list, and reports the bridge's peak memory as
// /usr/bin/time -v measures it.
//   node bench/provider_concurrency.mjs [--runs 100] [--fragments 200]   # BUILD_DIR=build
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProviderServer } from '../scripts/provider-server.mjs';
import { BenchBridge } from './provider_bridge.mjs';

const option = (name, fallback) => Number(process.argv[process.argv.indexOf(name) + 1]) || fallback;
const runs = option('--runs', 100);
const fragmentCount = option('--fragments', 200);
const buildDir = process.env.BUILD_DIR ?? 'build';
const server = await startProviderServer();
const home = mkdtempSync(join(tmpdir(), 'norvex-bench-'));
const dataDir = join(home, '.local', 'share', 'com.quendry.norvex');
mkdirSync(dataDir, { recursive: true });

// Every run streams the same reply from one scenario, and each is checked whole.
const fragments = Array.from({ length: fragmentCount }, (_, i) => `parola-${i} `);
const id = server.add({ play: 'openai', fragments, pieceDelayMs: 5 });
writeFileSync(join(dataDir, 'settings.json'), JSON.stringify({
  timeout_secs: 60, providers: { custom: { base_url: server.base(id), model: 'm' } },
}));

const timeFile = join(home, 'time.txt');
const env = { ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent', http_proxy: '', HTTP_PROXY: '' };
delete env.XDG_DATA_HOME;
const bridge = new BenchBridge(['/usr/bin/time', '-v', '-o', timeFile, join(buildDir, 'norvex-bridge')], env);

const started = performance.now();
const results = await Promise.all(Array.from({ length: runs }, (_, i) => {
  const events = [];
  return bridge.request('format_text', {
    requestId: `run-${i}`, providerId: 'custom', systemPrompt: 's', userText: `testo ${i}`,
    onEvent: bridge.channel((event) => events.push(event)),
  }).then((reply) => ({ reply, events }));
}));
const elapsed = performance.now() - started;
await bridge.close();

const expected = fragments.join('');
const correct = results.filter(({ reply, events }) => reply.ok === expected &&
  events.length === fragments.length && events.every((e, i) => e.type === 'delta' && e.text === fragments[i]));
const requests = server.requests(id).length;
const peak = readFileSync(timeFile, 'utf8').match(/Maximum resident set size \(kbytes\): (\d+)/)[1];
console.log(`${correct.length}/${runs} runs correct (${requests} requests served), ${fragmentCount} fragments each, ` +
  `all done in ${(elapsed / 1000).toFixed(2)} s; bridge peak RSS ${(peak / 1024).toFixed(1)} MB`);
await server.close();
rmSync(home, { recursive: true, force: true });
if (correct.length !== runs) process.exit(1);
