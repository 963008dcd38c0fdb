// The page's side of the bridge in the real window: commands, channels, native services.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { reload, until } from './page-support.mjs';
import { VERSION, launchApp } from './testing/app.mjs';

let app;
before(async () => {
  app = await launchApp({ env: { NORVEX_TEST_SAVE_PATH: '/tmp/norvex-e2e-export.md' } });
});
after(async () => { await app?.quit(); });

test('get_app_info answers through the bridge with its members in order', async () => {
  const reply = await app.runAsync(async () => {
    const info = await window.norvex.invoke('get_app_info');
    return { keys: Object.keys(info), info };
  });
  assert.deepEqual(reply.keys, ['version', 'data_dir', 'os', 'legacy_imported']);
  assert.equal(reply.info.version, VERSION);
  assert.equal(reply.info.data_dir, app.dataDir);
  assert.equal(reply.info.os, 'linux');
  assert.equal(reply.info.legacy_imported, false);
  assert.ok(existsSync(join(app.dataDir, 'settings.json')));
});

test('a failing call rejects with the core\'s own string', async () => {
  await assert.rejects(app.invoke('nessun_comando'), { message: 'Comando sconosciuto: nessun_comando' });
  await assert.rejects(app.invoke('cancel_request', {}), /cancel_request.*requestId/);
  assert.equal(await app.invoke('cancel_request', { requestId: 'mai-visto' }), null);
});

test('one delivered batch reaches each channel as separate messages, in order, before the reply', async () => {
  // __norvexDeliver is what the core calls once per main-loop turn. The channels travel with a
  // real call, so the bridge keeps them until that call's reply, which comes in a later turn.
  const order = await app.runAsync(async () => {
    const seen = [];
    const a = new window.norvex.Channel();
    const b = new window.norvex.Channel();
    a.onmessage = (e) => seen.push(`a${e.n}`);
    b.onmessage = (e) => { seen.push(`b${e.n}`); if (e.n === 1) throw new Error('handler fails'); };
    const call = window.norvex.invoke('cancel_request', { requestId: 'x', a, b });
    window.__norvexDeliver(JSON.stringify([
      { channel: a.id, event: { n: 1 } }, { channel: b.id, event: { n: 1 } },
      { channel: a.id, event: { n: 2 } }, { channel: 999, event: { n: 0 } },
    ]));
    seen.push(`reply:${await call}`);
    return seen;
  });
  assert.deepEqual(order, ['a1', 'b1', 'a2', 'reply:null']);
});

test('dialogs, clipboard and alert/confirm go through the native services', async () => {
  const results = await app.runAsync(async () => {
    const n = window.norvex;
    const out = {};
    out.message = await n.dialog.message('Fatto.', { title: 'Norvex', kind: 'error' });
    out.ask = await n.dialog.ask('Eliminare?', { title: 'Conferma', kind: 'warning' });
    out.save = await n.dialog.save({ defaultPath: 'nota.md', filters: [{ name: 'Markdown', extensions: ['md'] }] });
    await n.clipboard.writeText('copiato «negli» appunti');
    out.clipboard = await n.clipboard.readText();
    window.alert('Avviso');
    out.confirm = window.confirm('Procedere?');
    return out;
  });
  assert.deepEqual(results, {
    message: null, ask: true, save: '/tmp/norvex-e2e-export.md',
    clipboard: 'copiato «negli» appunti', confirm: true,
  });
  assert.deepEqual(app.nativeLog(), [
    { service: 'dialog.message', title: 'Norvex', text: 'Fatto.', kind: 'error' },
    { service: 'dialog.ask', title: 'Conferma', text: 'Eliminare?' },
    { service: 'dialog.save', defaultPath: 'nota.md', filters: [{ name: 'Markdown', extensions: ['md'] }] },
    { service: 'alert', title: 'Norvex', text: 'Avviso' },
    { service: 'confirm', title: 'Norvex', text: 'Procedere?' },
  ]);
});

// A chat-completions service on loopback: the first request streams "x" until the client goes (and
// notes that it went), the second answers "nuovo" after a pause.
async function startReloadService() {
  const service = { requests: 0, firstClosed: false };
  const chunk = (content) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`;
  const server = createServer(async (req, res) => {
    for await (const _ of req); // the body
    const n = ++service.requests;
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    if (n === 1) {
      const timer = setInterval(() => res.write(chunk('x')), 20);
      res.on('close', () => { clearInterval(timer); service.firstClosed = true; });
      return;
    }
    await sleep(1500);
    res.end(`${chunk('nuovo')}data: [DONE]\n\n`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  service.url = `http://127.0.0.1:${server.address().port}/v1`;
  service.close = () => { server.closeAllConnections(); return new Promise((resolve) => server.close(resolve)); };
  return service;
}

test('a page loaded again gets nothing of the runs of the page before, which are stopped', async (t) => {
  const service = await startReloadService();
  t.after(() => service.close());
  const settings = await app.invoke('load_settings');
  settings.providers.ollama = { enabled: true, api_key: '', model: 'm', base_url: service.url, api_version: '' };
  await app.invoke('save_settings', { settings });
  // Each page starts a run on the first channel it makes.
  const startRun = (requestId) => app.run((id) => {
    window.__texts = [];
    const channel = new window.norvex.Channel();
    channel.onmessage = (event) => window.__texts.push(event.text);
    window.__run = window.norvex.invoke('format_text', {
      requestId: id, providerId: 'ollama', systemPrompt: 'S', userText: 'T', onEvent: channel,
    });
  }, requestId);

  await reload(app);
  await startRun('prima');
  await until(() => app.run(() => window.__texts.length >= 3), { what: 'the first page\'s stream' });
  await reload(app);
  await startRun('seconda');
  const second = await app.runAsync(async () => ({ reply: await window.__run, texts: window.__texts }));
  assert.deepEqual(second, { reply: 'nuovo', texts: ['nuovo'] });
  await until(() => service.firstClosed, { timeout: 3000, what: 'the first page\'s run to stop' });
});
