// Replies of every dialect as the services stream them, through norvex-bridge: the delta and
// warning events in order, the reply, in-stream errors, failure statuses, broken transfers and the
// two time limits.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { bridgeWith, deltas, format, startProviderServer, streams } from './testing/engine.mjs';

let server;
before(async () => {
  server = await startProviderServer();
});
after(() => server.close());

const W1 = 'La risposta è stata troncata perché ha raggiunto la lunghezza massima del modello.';
const W2 = 'Il filtro contenuti del provider ha interrotto la risposta.';
const W3 = 'La risposta è stata troncata perché ha raggiunto la lunghezza massima.';
const W4 = 'Gemini ha interrotto la risposta per motivi di sicurezza.';
const REFUSAL = 'Claude ha rifiutato di elaborare questa richiesta (filtro di sicurezza). Prova a riformulare il testo o usa un altro modello.';

const PROVIDER_OF = { openai: 'openai', azure: 'azure', anthropic: 'anthropic', gemini: 'gemini' };

// Runs one scenario against the provider of its dialect and returns the reply with its events.
async function run(provider, scenario, { timeout_secs = 10 } = {}) {
  const id = server.add(scenario);
  const bridge = bridgeWith({ [provider]: { api_key: 'k', base_url: server.base(id), model: 'm' } }, { timeout_secs });
  try {
    return await format(bridge, provider);
  } finally {
    await bridge.close();
  }
}

const delta = (text) => ({ type: 'delta', text });
const warning = (message) => ({ type: 'warning', message });

const sse = (json) => `data: ${JSON.stringify(json)}\n\n`;
const chat = (content, finish = null) => sse({ choices: [{ index: 0, delta: content === null ? {} : { content }, finish_reason: finish }] });

test('streams of each dialect: fragments, warnings and in-stream errors', async (t) => {
  const cases = [
    ['openai plays through', 'openai', { play: 'openai', fragments: ['Ciao', ' mondo', ', è'] },
      { ok: 'Ciao mondo, è' }, [delta('Ciao'), delta(' mondo'), delta(', è')]],
    ['openai cut at the length limit', 'openai', { play: 'openai', fragments: ['Lungo'], finish: 'length' },
      { ok: 'Lungo' }, [delta('Lungo'), warning(W1)]],
    ['openai content filter, then the warning before a fragment of the same object', 'openai',
      { events: [chat('A'), sse({ choices: [{ delta: { content: 'B' }, finish_reason: 'content_filter' }] }), 'data: [DONE]\n\n'] },
      { ok: 'AB' }, [delta('A'), warning(W2), delta('B')]],
    ['openai two choices in one object', 'openai',
      { events: [sse({ choices: [{ delta: { content: 'uno ' } }, { delta: { content: 'due' } }] }), 'data:[DONE]\n\n'] },
      { ok: 'uno due' }, [delta('uno due')]],
    ['openai error after streaming began', 'openai',
      { events: [chat('Parziale'), sse({ error: { message: 'The server had an error', type: 'server_error' } }), chat('mai')] },
      { error: 'OpenAI (ChatGPT): The server had an error' }, [delta('Parziale')]],
    ['openai variants: no blank after data:, comments, blanks in JSON, reasoning not shown', 'openai',
      { events: [': OPENROUTER PROCESSING\n\n', ': keep-alive\n', 'data:{"choices": [{"delta": {"reasoning_content": "hmm"}}]}\n\n',
        'data:   {"choices" : [ {"delta" : {"role":"assistant","content" : "Sì"} } ]}   \n\n', 'id: 7\nretry: 10\nevent: x\n\n',
        'data: [DONE]  \r\n\r\n', chat('dopo la fine')] },
      { ok: 'Sì' }, [delta('Sì')]],
    ['azure with its filter chunks and a late chunk without delta', 'azure', { play: 'azure', fragments: ['Az', 'ure'] },
      { ok: 'Azure' }, [delta('Az'), delta('ure')]],
    ['anthropic plays through, pings and padded JSON included', 'anthropic', { play: 'anthropic', fragments: ['Buon', 'giorno'] },
      { ok: 'Buongiorno' }, [delta('Buon'), delta('giorno')]],
    ['anthropic max_tokens warns and goes on', 'anthropic', { play: 'anthropic', fragments: ['Troncato'], finish: 'max_tokens' },
      { ok: 'Troncato' }, [delta('Troncato'), warning(W3)]],
    ['anthropic refusal ends the run after text was shown', 'anthropic', { play: 'anthropic', fragments: ['Inizio'], finish: 'refusal' },
      { error: `Anthropic Claude: ${REFUSAL}` }, [delta('Inizio')]],
    ['anthropic error event', 'anthropic',
      { events: ['event: error\ndata: {"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}}\n\n'] },
      { error: 'Anthropic Claude: Overloaded' }, []],
    ['anthropic error event without a message', 'anthropic', { events: ['event: error\ndata: {"type":"error"}\n\n'] },
      { error: 'Anthropic Claude: errore sconosciuto' }, []],
    ['anthropic thinking deltas are not shown', 'anthropic',
      { events: ['data: {"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"pensa"}}\n\n',
        'data: {"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Testo"}}\n\n'] },
      { ok: 'Testo' }, [delta('Testo')]],
    ['gemini plays through (CRLF, no end marker)', 'gemini', { play: 'gemini', fragments: ['Ge', 'mini'] },
      { ok: 'Gemini' }, [delta('Ge'), delta('mini')]],
    ['gemini thought parts are hidden', 'gemini',
      { events: [`data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text: 'pensiero', thought: true }, { text: 'visibile', thought: false }] } }] })}\r\n\r\n`] },
      { ok: 'visibile' }, [delta('visibile')]],
    ['gemini MAX_TOKENS twice warns twice', 'gemini',
      { events: streams.gemini(['a'], { finish: 'MAX_TOKENS' }).concat(streams.gemini(['b'], { finish: 'MAX_TOKENS' })) },
      { ok: 'ab' }, [delta('a'), warning(W3), delta('b'), warning(W3)]],
    ['gemini safety stop', 'gemini', { play: 'gemini', fragments: ['x'], finish: 'SAFETY' },
      { ok: 'x' }, [delta('x'), warning(W4)]],
    ['gemini blocked prompt', 'gemini',
      { events: ['data: {"promptFeedback": {"blockReason": "PROHIBITED_CONTENT"},"usageMetadata": {"promptTokenCount": 8}}\r\n\r\n'] },
      { error: 'Google Gemini: Gemini ha bloccato la richiesta (motivo: PROHIBITED_CONTENT).' }, []],
    ['a reply of blanks is empty, although its deltas were sent', 'openai', { play: 'openai', fragments: [' ', '\n\n', '\u3000'] },
      { error: 'OpenAI (ChatGPT) ha restituito una risposta vuota.' }, [delta(' '), delta('\n\n'), delta('\u3000')]],
    ['a success reply that is one JSON document, not a stream', 'openai',
      { body: { choices: [{ message: { content: 'tutto insieme' } }] } },
      { error: 'OpenAI (ChatGPT) ha restituito una risposta vuota.' }, []],
    ['the body ends without an end marker; the unterminated last line is not read', 'openai',
      { events: [chat('fine '), 'data: {"choices":[{"delta":{"content":"persa"}}]}'] },
      { ok: 'fine ' }, [delta('fine ')]],
  ];
  for (const [name, dialect, scenario, reply, events] of cases) {
    await t.test(name, async () => {
      const result = await run(PROVIDER_OF[dialect], scenario);
      assert.deepEqual({ ok: result.ok, error: result.error }, { ok: reply.ok, error: reply.error });
      assert.deepEqual(result.events, events);
    });
  }
});

test('framing: events split at every byte, CRLF, and invalid UTF-8', async () => {
  const split = await run('anthropic', { play: 'anthropic', fragments: ['Perché ', 'così 🙂'], split: 'byte', pieceDelayMs: 0.2 });
  assert.equal(split.ok, 'Perché così 🙂');
  assert.deepEqual(split.events, [delta('Perché '), delta('così 🙂')]);

  const invalid = await run('openai', {
    events: [{ b64: Buffer.concat([Buffer.from('data: {"choices":[{"delta":{"content":"a'), Buffer.from([0xff, 0xe2, 0x82]), Buffer.from('b"}}]}\r\n\r\n')]).toString('base64') }],
  });
  assert.equal(invalid.ok, 'a\ufffd\ufffdb');
});

test('a broken transfer mid-stream is a network error; a slow body is waited for', async () => {
  const reset = await run('openai', { play: 'openai', fragments: ['prima', 'dopo'], resetAfter: 2, pieceDelayMs: 20 });
  assert.match(reset.error, /^Errore di rete verso OpenAI \(ChatGPT\): ./);
  assert.deepEqual(reset.events, [delta('prima')]);

  const slow = await run('gemini', { play: 'gemini', fragments: ['len', 'to'], headDelayMs: 300, pieceDelayMs: 400 });
  assert.equal(slow.ok, 'lento');
});

test('failure statuses: detail from the JSON body or the raw text, then the hint', async (t) => {
  const html = `<html><body>${'x'.repeat(1000)}</body></html>`;
  const cases = [
    ['openai', { status: 401, body: { error: { message: 'Incorrect API key provided: sk-***', type: 'invalid_request_error', param: null, code: 'invalid_api_key' } } },
      'OpenAI (ChatGPT) ha risposto con errore 401: Incorrect API key provided: sk-*** — controlla che la chiave API sia corretta e attiva.'],
    ['azure', { status: 404, body: { error: { code: 'DeploymentNotFound', message: 'The API deployment for this resource does not exist.' } } },
      'Azure OpenAI (Microsoft) ha risposto con errore 404: The API deployment for this resource does not exist. — il modello o l\'endpoint non esiste: prova "Carica modelli" nelle Impostazioni.'],
    ['anthropic', { status: 529, body: { type: 'error', error: { type: 'overloaded_error', message: 'Overloaded' }, request_id: 'req_1' } },
      'Anthropic Claude ha risposto con errore 529: Overloaded — problema temporaneo del servizio, riprova tra poco.'],
    ['gemini', { status: 400, body: JSON.stringify([{ error: { code: 400, message: 'API key not valid. Please pass a valid API key.', status: 'INVALID_ARGUMENT' } }], null, 2) },
      'Google Gemini ha risposto con errore 400: API key not valid. Please pass a valid API key.'],
    ['openai', { status: 429, body: { message: 'Troppi' } },
      'OpenAI (ChatGPT) ha risposto con errore 429: Troppi — limite di richieste o credito esaurito: riprova più tardi o controlla il tuo piano.'],
    ['openai', { status: 500, body: '' },
      'OpenAI (ChatGPT) ha risposto con errore 500:  — problema temporaneo del servizio, riprova tra poco.'],
    ['openai', { status: 502, body: html },
      `OpenAI (ChatGPT) ha risposto con errore 502: ${html.slice(0, 600)} — problema temporaneo del servizio, riprova tra poco.`],
  ];
  for (const [provider, scenario, message] of cases) {
    await t.test(`${provider} ${scenario.status}`, async () => {
      const result = await run(provider, scenario);
      assert.equal(result.error, message);
      assert.deepEqual(result.events, []);
    });
  }
});

test('an endless failure body is cut after a bounded read; the message is unchanged', async () => {
  const started = Date.now();
  const result = await run('openai', { status: 500, events: ['{"oops":'], endless: true, filler: 'é'.repeat(8192) });
  assert.equal(result.error, `OpenAI (ChatGPT) ha risposto con errore 500: {"oops":${'é'.repeat(592)} — problema temporaneo del servizio, riprova tra poco.`);
  assert.ok(Date.now() - started < 5000);
});

// The bridge's resident memory in MB: VmRSS now, or VmHWM, the peak so far.
function memoryMb(bridge, field) {
  const status = readFileSync(`/proc/${bridge.child.pid}/status`, 'utf8');
  return Number(status.match(new RegExp(`${field}:\\s+(\\d+) kB`))[1]) / 1024;
}

// Resolves with a reason once the bridge grows past boundMb or the time is up.
function watchdog(bridge, boundMb, seconds) {
  let timer;
  const stopped = new Promise((resolve) => {
    const until = Date.now() + seconds * 1000;
    timer = setInterval(() => {
      if (memoryMb(bridge, 'VmRSS') > boundMb) resolve(`the bridge grew past ${boundMb} MB`);
      else if (Date.now() > until) resolve(`the run did not end within ${seconds} s`);
    }, 50);
  });
  return { stopped, cancel: () => clearInterval(timer) };
}

test('a reply without end is cut at its size limit, and the bridge\'s memory stays bounded', async (t) => {
  // The peaks seen: about 45 MB here, 200 MB in the sanitizer build, which keeps freed memory in
  // quarantine and shadows what it uses.
  const boundMb = process.env.NORVEX_SANITIZED === '1' ? 500 : 100;
  const tooLong = 'La risposta di OpenAI (ChatGPT) ha superato i 16 MB di testo: richiesta interrotta.';
  const endless = 'OpenAI (ChatGPT) ha inviato oltre 256 MB di dati senza concludere la risposta: richiesta interrotta.';
  const text = chat('x'.repeat(16384));
  const thinking = sse({ choices: [{ index: 0, delta: { reasoning_content: 'penso '.repeat(170) }, finish_reason: null }] });
  const cases = [
    ['text without end', { play: 'openai', fragments: ['Inizio '], finish: null, done: false, endless: true, filler: text.repeat(4) }, tooLong],
    ['one line that never ends', { events: ['data: {"choices":[{"delta":{"content":"'], endless: true, filler: 'x'.repeat(65536) }, endless],
    ['events without text, without end', { play: 'openai', finish: null, done: false, endless: true, filler: thinking.repeat(64) }, endless],
  ];
  for (const [name, scenario, sentence] of cases) {
    await t.test(name, async () => {
      const id = server.add(scenario);
      const bridge = bridgeWith({ openai: { api_key: 'k', base_url: server.base(id), model: 'm' } });
      const watch = watchdog(bridge, boundMb, 120);
      try {
        const result = await Promise.race([format(bridge, 'openai'), watch.stopped]);
        if (typeof result === 'string') {
          bridge.child.kill('SIGKILL');
          assert.fail(result);
        }
        assert.equal(result.error, sentence);
        const peak = memoryMb(bridge, 'VmHWM');
        assert.ok(peak < boundMb, `peak ${peak.toFixed(0)} MB`);
        const shown = deltas(result.events).join('').length;
        assert.ok(shown <= 16 << 20, `${shown} characters reached the page`);
      } finally {
        watch.cancel();
        await bridge.close();
      }
    });
  }
});

test('time limits: no response head, and silence mid-stream (10 seconds each, run together)', async () => {
  const [head, idle, clamped] = await Promise.all([
    run('anthropic', { noHead: true }),
    run('gemini', { play: 'gemini', fragments: ['inizio', 'mai'], silenceAfter: 1 }),
    run('openai', { noHead: true }, { timeout_secs: 0 }),
  ]);
  assert.equal(head.error, 'Anthropic Claude non ha risposto entro 10 secondi. Aumenta il timeout nelle Impostazioni o controlla la connessione.');
  assert.equal(idle.error, 'Nessun dato ricevuto da Google Gemini per 10 secondi: richiesta interrotta. Puoi aumentare il timeout nelle Impostazioni.');
  assert.deepEqual(idle.events, [delta('inizio')]);
  assert.equal(clamped.error, 'OpenAI (ChatGPT) non ha risposto entro 10 secondi. Aumenta il timeout nelle Impostazioni o controlla la connessione.');
});
