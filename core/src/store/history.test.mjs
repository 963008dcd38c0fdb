// The history through norvex-bridge: identifiers, time stamps, order, deletion and clearing, and
// what happens to an invalid or unwritable file.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Bridge } from '../cli/testing/bridge.mjs';
import { keptAside, readData, readText, writeData } from './testing/store_files.mjs';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const CREATED_AT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/;
const MEMBERS = ['id', 'created_at', 'category', 'provider', 'model', 'input_text', 'sent_text',
  'output_markdown', 'title'];

function openBridge(t) {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  return bridge;
}

function entryArgs(n) {
  return {
    category: `Categoria ${n}`, provider: 'openai', model: 'gpt', inputText: `testo ${n} è\r\n`,
    sentText: `inviato ${n}`, outputMarkdown: `# Titolo ${n} 🎉`, title: n === 2 ? '' : `Titolo ${n}`,
  };
}

test('saving appends entries with fresh v4 ids and UTC time stamps', async (t) => {
  const bridge = openBridge(t);
  assert.deepEqual(await bridge.call('load_history'), []);
  assert.equal(existsSync(join(bridge.dataDir, 'history.json')), false, 'load_history creates nothing');

  const started = Date.now();
  const first = await bridge.call('save_history_entry', entryArgs(1));
  const both = await bridge.call('save_history_entry', { ...entryArgs(2), extra: 'ignorato' });
  const finished = Date.now();
  assert.equal(first.length, 1);
  assert.equal(both.length, 2);
  assert.deepEqual(both[0], first[0]);
  for (const [i, entry] of both.entries()) {
    const args = entryArgs(i + 1);
    assert.deepEqual(Object.keys(entry), MEMBERS);
    assert.match(entry.id, UUID_V4);
    assert.match(entry.created_at, CREATED_AT);
    const when = Date.parse(entry.created_at);
    assert.ok(when >= Math.floor(started / 1000) * 1000 && when <= finished, entry.created_at);
    assert.deepEqual(
      [entry.category, entry.provider, entry.model, entry.input_text, entry.sent_text, entry.output_markdown, entry.title],
      [args.category, args.provider, args.model, args.inputText, args.sentText, args.outputMarkdown, args.title]);
  }
  assert.notEqual(both[0].id, both[1].id);
  assert.ok(both[0].created_at <= both[1].created_at);
  assert.deepEqual(readData(bridge.dataDir, 'history.json'), both);
  assert.deepEqual(await bridge.call('load_history'), both);
  assert.ok(readText(bridge.dataDir, 'history.json').includes('"# Titolo 1 🎉"'), 'UTF-8, not escapes');
});

test('delete removes every entry with the id, clear leaves exactly []', async (t) => {
  const bridge = openBridge(t);
  const entry = (id, title) => ({ id, created_at: '2024-05-01T10:00:00+00:00', title });
  writeData(bridge.dataDir, 'history.json', [entry('a', '1'), entry('b', '2'), entry('a', '3'), entry('A', '4')]);
  const left = await bridge.call('delete_history_entry', { id: 'a' });
  assert.deepEqual(left.map((e) => e.title), ['2', '4']);
  assert.deepEqual(left[0], { ...entry('b', '2'), category: '', provider: '', model: '', input_text: '',
    sent_text: '', output_markdown: '', title: '2' });
  assert.deepEqual(readData(bridge.dataDir, 'history.json'), left);

  assert.deepEqual(await bridge.call('delete_history_entry', { id: 'nessuno' }), left);
  const rejected = await bridge.request('delete_history_entry', { id: 5 });
  assert.match(rejected.error, /delete_history_entry.*id/);
  assert.deepEqual(readData(bridge.dataDir, 'history.json'), left);

  assert.deepEqual(await bridge.call('clear_history'), []);
  assert.equal(readText(bridge.dataDir, 'history.json'), '[]');

  for (const cmd of ['delete_history_entry', 'clear_history']) {
    rmSync(join(bridge.dataDir, 'history.json'));
    assert.deepEqual(await bridge.call(cmd, { id: 'x' }), []);
    assert.equal(readText(bridge.dataDir, 'history.json'), '[]', `${cmd} on a missing file`);
  }
});

test('an invalid history reads as empty and is kept aside when the next save replaces it', async (t) => {
  const bridge = openBridge(t);
  const good = { id: 'a', created_at: '2024-05-01T10:00:00+00:00' };
  const invalid = JSON.stringify([good, good, good, good, good, { id: 'senza data' }]);
  writeData(bridge.dataDir, 'history.json', invalid);
  assert.deepEqual(await bridge.call('load_history'), []);
  const saved = await bridge.call('save_history_entry', entryArgs(1));
  assert.equal(saved.length, 1);
  const aside = keptAside(bridge.dataDir, 'history.json');
  assert.equal(aside.length, 1);
  assert.equal(readText(bridge.dataDir, aside[0]), invalid);
});

test('a failed write answers the file store message and keeps what was stored', async (t) => {
  const bridge = openBridge(t);
  const stored = await bridge.call('save_history_entry', entryArgs(1));
  const before = readText(bridge.dataDir, 'history.json');
  mkdirSync(join(bridge.dataDir, 'history.json.tmp'));
  for (const [cmd, args] of [['save_history_entry', entryArgs(2)], ['delete_history_entry', { id: stored[0].id }], ['clear_history']]) {
    const reply = await bridge.request(cmd, args);
    assert.equal(reply.error, 'Scrittura di history.json non riuscita: Is a directory (os error 21)', cmd);
    assert.equal(readText(bridge.dataDir, 'history.json'), before, cmd);
  }
  assert.deepEqual(await bridge.call('load_history'), stored);

  rmSync(join(bridge.dataDir, 'history.json.tmp'), { recursive: true });
  rmSync(join(bridge.dataDir, 'history.json'));
  mkdirSync(join(bridge.dataDir, 'history.json', 'occupata'), { recursive: true });
  const rename = await bridge.request('clear_history');
  assert.equal(rename.error, 'Salvataggio di history.json non riuscito: Is a directory (os error 21)');
  assert.ok(existsSync(join(bridge.dataDir, 'history.json', 'occupata')));
});
