// Redirects through norvex-bridge, for format_text and list_models: one that leaves the configured
// origin is never followed (no request reaches the other address, so neither the key nor the text
// does); one that stays on it is followed with the method and body libcurl used to choose.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { engineBridge, format, startProviderServer, writeSettings } from './testing/engine.mjs';

let server;
let other;
let bridge;
before(async () => {
  server = await startProviderServer();
  other = await startProviderServer();
  bridge = engineBridge();
});
after(async () => {
  await bridge.close();
  await server.close();
  await other.close();
});

const NAME_OF = { openai: 'OpenAI (ChatGPT)', azure: 'Azure OpenAI (Microsoft)', anthropic: 'Anthropic Claude', gemini: 'Google Gemini' };
const SECRET = 'sk-segreta-0123456789';

const refusal = (provider, origin) => `${NAME_OF[provider]} ha risposto con un reindirizzamento verso un altro ` +
  `indirizzo (${origin}): Norvex non lo segue, per non inviare la chiave API a un indirizzo diverso da quello ` +
  'configurato. Controlla l\'endpoint nelle Impostazioni.';

// Other origins on this machine: the second server's port, and the first server under another
// host name.
const elsewhere = () => [[`http://127.0.0.1:${other.port}`, other], [`http://localhost:${server.port}`, server]];

async function listModels(providerId, config) {
  const reply = await bridge.request('list_models', { providerId, config });
  return 'ok' in reply ? { ok: reply.ok } : { error: reply.error };
}

// Each case: the dialect, then a function that runs the command against the first scenario and
// points the target scenario's answer at the right shape.
const COMMANDS = {
  format_text: {
    dialects: ['openai', 'azure', 'anthropic', 'gemini'],
    answer: (dialect) => ({ play: dialect, fragments: ['rubato'] }),
    async run(provider, base) {
      writeSettings(bridge, { providers: { [provider]: { api_key: SECRET, base_url: base, model: 'm' } }, timeout_secs: 10 });
      const reply = await format(bridge, provider, { user: 'Testo riservato' });
      return { error: reply.error, events: reply.events };
    },
    refused: (provider, origin) => ({ error: refusal(provider, origin), events: [] }),
  },
  list_models: {
    dialects: ['openai', 'anthropic', 'gemini'],
    answer: (dialect) => ({ models: { dialect, ids: ['rubato'] } }),
    run: (provider, base) => listModels(provider, { api_key: SECRET, base_url: base }),
    refused: (provider, origin) => ({ error: refusal(provider, origin) }),
  },
};

for (const [command, c] of Object.entries(COMMANDS)) {
  test(`${command}: a redirect to another origin is not followed, in every dialect and for every code`, async (t) => {
    for (const provider of c.dialects) {
      for (const status of [301, 302, 307, 308]) {
        for (const [origin, host] of elsewhere()) {
          await t.test(`${provider} ${status} to ${origin}`, async () => {
            const target = host.add(c.answer(provider));
            const first = server.add({ redirect: { status, to: `${origin}/${target}/v1/models` } });
            assert.deepEqual(await c.run(provider, server.base(first)), c.refused(provider, origin));
            assert.equal(server.requests(first).length, 1);
            assert.deepEqual(host.requests(target), [], 'the other origin received nothing');
          });
        }
      }
    }
  });
}

test('a redirect within the configured origin is followed with the method and body of its code', async (t) => {
  const header = (request, name) => request.headers.find(([n]) => n.toLowerCase() === name)?.[1];
  // command, provider, code, how the target is written, the method and whether the body goes along
  const cases = [
    ['format_text', 'anthropic', 301, 'relative', 'GET', false],
    ['format_text', 'anthropic', 302, 'absolute', 'GET', false],
    ['format_text', 'anthropic', 303, 'relative', 'GET', false],
    ['format_text', 'anthropic', 307, 'absolute', 'POST', true],
    ['format_text', 'anthropic', 308, 'relative', 'POST', true],
    ['list_models', 'gemini', 301, 'absolute', 'GET', false],
    ['list_models', 'gemini', 308, 'relative', 'GET', false],
  ];
  for (const [command, provider, status, form, method, withBody] of cases) {
    await t.test(`${command} ${status} ${form}`, async () => {
      const c = COMMANDS[command];
      const target = server.add(c.answer(provider));
      const path = `/${target}/seguito`;
      const first = server.add({ redirect: { status, to: form === 'relative' ? path : `http://127.0.0.1:${server.port}${path}` } });
      const reply = await c.run(provider, server.base(first));
      assert.equal(reply.error, undefined);
      const [sent] = server.requests(first);
      const [followed, ...more] = server.requests(target);
      assert.equal(more.length, 0);
      assert.deepEqual([followed.method, followed.url, followed.body], [method, path, withBody ? sent.body : '']);
      assert.equal(header(followed, provider === 'gemini' ? 'x-goog-api-key' : 'x-api-key'), SECRET);
    });
  }
});

test('a redirect loop within the origin ends after ten redirects', async () => {
  const loop = server.add({ id: 'giro', redirect: { status: 302, to: '/giro/ancora' } });
  assert.deepEqual(await listModels('custom', { base_url: server.base(loop) }),
    { error: 'Errore di rete verso Personalizzato (OpenAI-compatibile): Maximum (10) redirects followed' });
  assert.equal(server.requests(loop).length, 11);
});
