// The command bridge through its headless front end: framing, rejections, ordering.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { test } from 'node:test';
import { Bridge } from './testing/bridge.mjs';

test('lines that are not requests get an error reply and do not stop the bridge', async () => {
  const bridge = new Bridge();
  const garbage = new Promise((resolve) => bridge.pending.set(null, resolve));
  bridge.child.stdin.write('not json\n');
  assert.match((await garbage).error, /Richiesta non valida/);
  const array = new Promise((resolve) => bridge.pending.set(null, resolve));
  bridge.child.stdin.write('[1,2]\n');
  assert.match((await array).error, /Richiesta non valida/);
  assert.equal(await bridge.call('cancel_request', { requestId: 'x' }), null);
  assert.equal(await bridge.close(), 0);
});

test('rejections name the command and the key', async (t) => {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  const cases = [
    ['no_such_command', {}, /Comando sconosciuto: no_such_command/],
    ['cancel_request', undefined, /cancel_request.*requestId/],
    ['cancel_request', { requestId: 7 }, /cancel_request.*requestId.*non è valido/],
    ['delete_history_entry', { id: null }, /delete_history_entry.*id/],
    ['save_settings', { settings: { timeout_secs: -1 } }, /save_settings.*settings/],
    ['save_phrases', { phrases: [{ id: 'a' }] }, /save_phrases.*phrases/],
    ['format_text', { requestId: 'r', providerId: 'openai', systemPrompt: '', userText: '', onEvent: 'x' },
      /format_text.*onEvent/],
    ['list_models', { providerId: 'openai', config: { enabled: 'yes' } }, /list_models.*config/],
  ];
  for (const [cmd, args, pattern] of cases) {
    const reply = await bridge.request(cmd, args);
    assert.ok('error' in reply, `${cmd} should be rejected`);
    assert.match(reply.error, pattern);
  }
});

test('a rejected save touches no file', async (t) => {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  const reply = await bridge.request('save_history_entry', {
    category: '', provider: '', model: '', inputText: '', sentText: '', outputMarkdown: '',
  });
  assert.match(reply.error, /save_history_entry.*title/);
  assert.equal(existsSync(`${bridge.dataDir}/history.json`), false);
});

test('the data directory exists before the first reply, and extra keys are ignored', async (t) => {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  assert.equal(await bridge.call('cancel_request', { requestId: 'x', somethingElse: [1] }), null);
  assert.ok(existsSync(bridge.dataDir));
});

test('replies keep the request id as written', async (t) => {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  const reply = await bridge.send('{"id":"abc","cmd":"cancel_request","args":{"requestId":"z"}}', 'abc');
  assert.deepEqual(reply, { id: 'abc', ok: null });
});
