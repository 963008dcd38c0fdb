// The page's side of the bridge across a reload: bridge.js run as the web view runs it, once per
// load of the page, each load in a fresh global of its own, posting to one core played here.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { webcrypto } from 'node:crypto';
import vm from 'node:vm';

const SOURCE = readFileSync(new URL('./bridge.js', import.meta.url), 'utf8');

// One load of the page: what it posts, and its window.
function loadPage() {
  const posted = [];
  const window = {
    webkit: { messageHandlers: { norvex: { postMessage: (text) => posted.push(JSON.parse(text)) } } },
    addEventListener() {},
  };
  vm.runInNewContext(SOURCE, { window, crypto: webcrypto, setTimeout });
  return { posted, norvex: window.norvex, deliver: window.__norvexDeliver };
}

const settled = (promise) => Promise.race([
  promise.then((ok) => ({ ok }), (error) => ({ error })),
  new Promise((resolve) => setTimeout(() => resolve('pending'), 50)),
]);

test('a reply or event meant for the page before a reload finds nothing in the page after it', async () => {
  const before = loadPage();
  const oldChannel = new before.norvex.Channel();
  before.norvex.invoke('format_text', { requestId: 'r1', onEvent: oldChannel });
  before.norvex.invoke('load_settings');
  const [oldRun, oldLoad] = before.posted;

  // The web process died; the page is loaded again and makes the same calls.
  const after = loadPage();
  const events = [];
  const channel = new after.norvex.Channel();
  channel.onmessage = (event) => events.push({ ...event }); // an object of this realm
  const run = after.norvex.invoke('format_text', { requestId: 'r2', onEvent: channel });
  const load = after.norvex.invoke('load_settings');
  const [newRun, newLoad] = after.posted;

  // What the core sent to the page before, arriving late.
  after.deliver(JSON.stringify([
    { channel: oldRun.args.onEvent.__norvexChannel, event: { type: 'delta', text: 'vecchio' } },
    { id: oldRun.id, ok: 'vecchio' },
    { id: oldLoad.id, error: 'vecchio' },
  ]));
  assert.deepEqual(events, []);
  assert.equal(await settled(run), 'pending');
  assert.equal(await settled(load), 'pending');

  // Its own replies still come through.
  after.deliver(JSON.stringify([
    { channel: newRun.args.onEvent.__norvexChannel, event: { type: 'delta', text: 'nuovo' } },
    { id: newRun.id, ok: 'nuovo' },
    { id: newLoad.id, error: 'nuovo' },
  ]));
  assert.deepEqual(events, [{ type: 'delta', text: 'nuovo' }]);
  assert.deepEqual(await settled(run), { ok: 'nuovo' });
  assert.deepEqual(await settled(load), { error: 'nuovo' });

  // How the core tells the loads apart.
  assert.notEqual(newRun.page, oldRun.page, 'both loads name the same page');
  assert.deepEqual([oldLoad.page, newLoad.page], [oldRun.page, newRun.page]);
});

test('calls and channels count up exactly from the number the page drew, which leads every call', () => {
  const page = loadPage();
  const a = new page.norvex.Channel();
  const b = new page.norvex.Channel();
  page.norvex.invoke('get_catalog');
  page.norvex.invoke('cancel_request', { requestId: 'x', a, b });
  const [first, second] = page.posted;
  assert.ok(Number.isSafeInteger(first.page) && first.page >= 1 && first.page <= 2 ** 52, String(first.page));
  assert.deepEqual([first.id, second.id], [first.page, first.page + 1]);
  assert.deepEqual([a.id, b.id], [first.page, first.page + 1]);
  assert.deepEqual(second.args, { requestId: 'x', a: { __norvexChannel: a.id }, b: { __norvexChannel: b.id } });
  // The core answers text it cannot read by the id and page it finds at its head.
  assert.match(JSON.stringify(second), /^\{"id":\d{1,16},"page":\d{1,16},"cmd":/);
});
