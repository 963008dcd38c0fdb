// A real formatting run in the window: the scripted provider streams many fragments, and the page
// gets them all, in order and whole, before the reply, joined into far fewer messages and
// deliveries.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startProviderServer } from '../scripts/provider-server.mjs';
import { launchApp } from './testing/app.mjs';

const FRAGMENTS = Array.from({ length: 3000 }, (_, i) => `«${i}» `);

let server;
let app;
before(async () => {
  server = await startProviderServer();
  const id = server.add({ play: 'openai', fragments: FRAGMENTS });
  // The local service needs no key: its endpoint points at the scripted server.
  const home = mkdtempSync(join(tmpdir(), 'norvex-e2e-'));
  const dataDir = join(home, '.local', 'share', 'com.quendry.norvex');
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(join(dataDir, 'settings.json'), JSON.stringify({
    active_provider: 'ollama', providers: { ollama: { base_url: server.base(id), model: 'm' } }, timeout_secs: 10,
  }));
  app = await launchApp({ home, env: { http_proxy: '', https_proxy: '', HTTP_PROXY: '', HTTPS_PROXY: '' } });
  app.ownsHome = true;
});
after(async () => {
  await app?.quit();
  await server?.close();
});

test('streamed fragments arrive in order and whole, joined into few messages, before the reply', async (t) => {
  const run = await app.runAsync(async () => {
    const texts = [];
    let deliveries = 0;
    let inDelivery = false;
    const channel = new window.norvex.Channel();
    channel.onmessage = (event) => {
      // Messages of one delivery arrive in one task: a microtask runs only after the batch.
      if (!inDelivery) {
        inDelivery = true;
        deliveries++;
        queueMicrotask(() => { inDelivery = false; });
      }
      texts.push(event.type === 'delta' ? event.text : `[${event.type}]`);
    };
    const reply = await window.norvex.invoke('format_text', {
      requestId: 'e2e-stream', providerId: 'ollama', systemPrompt: 'Sistema', userText: 'Testo', onEvent: channel,
    });
    return { reply, texts, deliveries };
  });
  assert.equal(run.reply, FRAGMENTS.join(''));
  assert.equal(run.texts.join(''), FRAGMENTS.join(''));
  // A message joins whole fragments: every message ends where a fragment ends.
  const fragmentEnds = new Set();
  let end = 0;
  for (const fragment of FRAGMENTS) fragmentEnds.add((end += fragment.length));
  end = 0;
  for (const text of run.texts) assert.ok(fragmentEnds.has((end += text.length)), `a message ends inside a fragment at ${end}`);
  t.diagnostic(`${run.texts.length} messages in ${run.deliveries} deliveries for ${FRAGMENTS.length} fragments`);
  assert.ok(run.texts.length < FRAGMENTS.length / 10, `${run.texts.length} messages for ${FRAGMENTS.length} fragments`);
  assert.ok(run.deliveries < FRAGMENTS.length / 10, `${run.deliveries} deliveries for ${FRAGMENTS.length} events`);
});
