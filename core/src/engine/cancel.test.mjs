// cancel_request through norvex-bridge: a run ends with "__cancelled__" wherever it waits, at
// once, and only the run named is touched.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { bridgeWith, deltas, startFormat, startProviderServer, waitForRequests } from './testing/engine.mjs';

let server;
before(async () => {
  server = await startProviderServer();
});
after(() => server.close());

// Waits until the run's channel has received at least one event.
async function firstEvent(bridge, run) {
  while (bridge.eventsOf(run.channel).length === 0) await sleep(2);
}

test('a cancelled run ends with "__cancelled__" at once, whatever it waits for', async (t) => {
  const stages = [
    // Nothing tells when the run has registered its id; the connection cannot complete, so the
    // run is connecting (or about to) from then on.
    ['while connecting to a listener that never accepts', () => `http://127.0.0.1:${server.silentPort}`, () => sleep(150),
      { repeat: true }],
    ['while waiting for the response head', () => server.base(server.add({ noHead: true })),
      (bridge, run, base) => waitForRequests(server, base.split('/').pop())],
    ['mid-stream, while the service is silent', () => server.base(server.add({ play: 'openai', fragments: ['parte', 'resto'], silenceAfter: 2 })),
      (bridge, run) => firstEvent(bridge, run)],
  ];
  for (const [name, endpoint, reached, { repeat = false } = {}] of stages) {
    await t.test(name, async () => {
      const base = endpoint();
      const bridge = bridgeWith({ custom: { base_url: base, model: 'm' } }, { timeout_secs: 60 });
      try {
        const run = startFormat(bridge, 'custom');
        await reached(bridge, run, base);
        const eventsBefore = bridge.eventsOf(run.channel).length;
        let sent = performance.now();
        assert.equal(await bridge.call('cancel_request', { requestId: run.requestId }), null);
        // A cancel_request that comes before the run registered its id is ignored, as it must be.
        for (let tries = 0; repeat && tries < 50 && !(await Promise.race([run.done.then(() => true), sleep(200)])); tries += 1) {
          sent = performance.now();
          await bridge.call('cancel_request', { requestId: run.requestId });
        }
        const reply = await run.done;
        const latency = performance.now() - sent;
        assert.equal(reply.error, '__cancelled__');
        assert.equal(reply.events.length, eventsBefore, 'no event after the cancellation');
        assert.ok(latency < 1000, `cancelled after ${latency} ms`);
        // Cancelling again, or cancelling a run that has ended, changes nothing.
        assert.equal(await bridge.call('cancel_request', { requestId: run.requestId }), null);
      } finally {
        await bridge.close();
      }
    });
  }
});

test('two runs at once: cancelling one leaves the other to finish', async () => {
  const silent = server.add({ play: 'anthropic', fragments: ['mai'], silenceAfter: 1 });
  const slow = server.add({ play: 'openai', fragments: ['lento ', 'ma ', 'completo'], pieceDelayMs: 60 });
  const bridge = bridgeWith({
    anthropic: { api_key: 'k', base_url: server.base(silent) },
    custom: { base_url: server.base(slow), model: 'm' },
  }, { timeout_secs: 60 });
  try {
    const cancelled = startFormat(bridge, 'anthropic');
    const finished = startFormat(bridge, 'custom');
    await waitForRequests(server, silent);
    await bridge.call('cancel_request', { requestId: cancelled.requestId });
    assert.equal((await cancelled.done).error, '__cancelled__');
    const other = await finished.done;
    assert.equal(other.ok, 'lento ma completo');
    assert.deepEqual(deltas(other.events), ['lento ', 'ma ', 'completo']);
  } finally {
    await bridge.close();
  }
});

test('a request id used twice: the newer run takes the id, the older can no longer be cancelled', async () => {
  const older = server.add({
    events: ['data: {"choices":[{"delta":{"content":"vecchia"}}]}\n\n', 'data: [DONE]\n\n'], pieceDelayMs: 250,
  });
  const newer = server.add({ noHead: true });
  const bridge = bridgeWith({
    custom: { base_url: server.base(older), model: 'm' },
    ollama: { base_url: server.base(newer) },
  }, { timeout_secs: 60 });
  try {
    const channel = bridge.channel();
    const args = (providerId) => ({ requestId: 'stesso', providerId, systemPrompt: '', userText: '', onEvent: channel });
    const first = bridge.request('format_text', args('custom'));
    await waitForRequests(server, older);
    const second = bridge.request('format_text', args('ollama'));
    await waitForRequests(server, newer);
    await bridge.call('cancel_request', { requestId: 'stesso' });
    assert.equal((await second).error, '__cancelled__');
    assert.equal((await first).ok, 'vecchia');
  } finally {
    await bridge.close();
  }
});

test('cancel_request for an id that never ran, or whose run failed before registering, is ignored', async () => {
  const bridge = bridgeWith({});
  try {
    assert.equal(await bridge.call('cancel_request', { requestId: 'nessuno' }), null);
    const channel = bridge.channel();
    const reply = await bridge.request('format_text', { requestId: 'x', providerId: 'nope', systemPrompt: '', userText: '', onEvent: channel });
    assert.equal(reply.error, 'Provider sconosciuto: nope');
    assert.equal(await bridge.call('cancel_request', { requestId: 'x' }), null);
  } finally {
    await bridge.close();
  }
});

test('a cancellation while a failure body is read stops the read; the reply stays the status message', async () => {
  const id = server.add({ status: 503, events: ['{"error":{"message":"parz', 'iale"}}'], silenceAfter: 1 });
  const bridge = bridgeWith({ custom: { base_url: server.base(id), model: 'm' } }, { timeout_secs: 60 });
  try {
    const run = startFormat(bridge, 'custom');
    await waitForRequests(server, id);
    await sleep(300);
    await bridge.call('cancel_request', { requestId: run.requestId });
    const reply = await run.done;
    assert.equal(reply.error, 'Personalizzato (OpenAI-compatibile) ha risposto con errore 503: {"error":{"message":"parz — problema temporaneo del servizio, riprova tra poco.');
  } finally {
    await bridge.close();
  }
});
