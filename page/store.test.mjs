// The page's store: writers save through the core, then announce; views hear only what they watch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Store } from './store.js';

// A core whose answers the test gives, one call at a time, in the order the calls were made.
function scriptedCore() {
  const calls = [];
  const call = (command, args, options) => new Promise((resolve, reject) => {
    calls.push({ command, args, options, resolve, reject });
  });
  return { calls, call, next: () => calls.shift() };
}

// Counts the renders of a view watching `names` (watch renders once at once).
function watcher(store, names) {
  const seen = { renders: 0 };
  store.watch(names, () => { seen.renders++; });
  return seen;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('loading announces everything at once; each writer saves, then announces only its part', async () => {
  const core = scriptedCore();
  const store = new Store(core.call);
  const choices = watcher(store, ['catalog', 'settings']);
  const views = Object.fromEntries(['settings', 'categories', 'history'].map((name) => [name, watcher(store, [name])]));
  const renders = () => Object.fromEntries(Object.entries(views).map(([name, view]) => [name, view.renders]));
  assert.equal(choices.renders, 1, 'a view draws when it starts watching');

  const loading = store.loadData();
  const loadingHistory = store.loadHistory();
  const loaded = {
    get_catalog: [{ id: 'ollama' }], load_settings: { active_provider: '' }, load_categories: [],
    load_phrases: [], load_history: { version: 1, history: [{ id: 'h' }] },
  };
  await settle();
  const calls = core.calls.splice(0);
  assert.deepEqual(calls.map((c) => c.command),
    ['get_catalog', 'load_settings', 'load_categories', 'load_phrases', 'load_history'],
    'the history is asked for last, so the core answers it last');
  for (const { command, resolve } of calls.slice(0, 4)) resolve(loaded[command]);
  await loading;
  assert.equal(choices.renders, 2, 'one change for the whole load');
  assert.deepEqual(renders(), { settings: 2, categories: 2, history: 1 }, 'the history is not waited for');
  assert.deepEqual(store.catalog, [{ id: 'ollama' }]);
  assert.equal(store.historyLoaded, false);
  calls[4].resolve(loaded.load_history);
  await loadingHistory;
  assert.deepEqual(renders(), { settings: 2, categories: 2, history: 2 });
  assert.deepEqual([store.history, store.historyLoaded], [[{ id: 'h' }], true]);

  assert.deepEqual(calls[4].options, { historyReplies: 'versioned' });

  // The history's answers are the change against the list held, or the whole list.
  const entry = { inputText: 'x', outputMarkdown: 'y' };
  const writers = [
    [() => store.saveHistoryEntry(entry), 'save_history_entry', entry, 'history',
      { base: 1, version: 2, count: 2, added: { id: '1' } }, [{ id: 'h' }, { id: '1' }]],
    [() => store.deleteHistoryEntry('h'), 'delete_history_entry', { id: 'h' }, 'history',
      { base: 2, version: 3, count: 1, removed: 'h' }, [{ id: '1' }]],
    [() => store.clearHistory(), 'clear_history', undefined, 'history', { version: 4, history: [] }, []],
    [() => store.saveCategories([{ id: 'c' }]), 'save_categories', { categories: [{ id: 'c' }] }, 'categories', [{ id: 'c', label: 'C' }]],
    [() => store.saveSettings({ a: 1 }), 'save_settings', { settings: { a: 1 } }, 'settings', { a: 1, b: 2 }],
  ];
  for (const [write, command, args, name, answer, held = answer] of writers) {
    const before = renders();
    const writing = write();
    const sent = core.next();
    assert.deepEqual([sent.command, sent.args], [command, args], command);
    assert.deepEqual(renders(), before, `${command}: nothing before the answer`);
    sent.resolve(answer);
    await writing;
    assert.deepEqual(store[name], held, command);
    assert.deepEqual(renders(), { ...before, [name]: before[name] + 1 }, command);
  }

  const rendered = renders();
  const failing = store.saveHistoryEntry(entry);
  core.next().reject('Scrittura di history.json non riuscita: disco pieno');
  await assert.rejects(failing, (err) => err === 'Scrittura di history.json non riuscita: disco pieno');
  assert.deepEqual(store.history, []);
  assert.deepEqual(renders(), rendered, 'a failed write announces nothing');
});

test('a history change that does not fit the list held is never applied: the whole list comes again', async () => {
  const held = { version: 1, history: [{ id: 'a' }, { id: 'b' }] };
  const cases = [
    ['against another version', held, { base: 7, version: 8, count: 1, removed: 'a' }],
    ['another length than the core\'s', held, { base: 1, version: 2, count: 2, removed: 'a' }],
    ['no version held', { version: null, history: held.history }, { base: 1, version: 2, count: 1, removed: 'a' }],
  ];
  for (const [name, loaded, change] of cases) {
    const core = scriptedCore();
    const store = new Store(core.call);
    const loading = store.loadHistory();
    core.next().resolve(loaded);
    await loading;
    const deleting = store.deleteHistoryEntry('a');
    const saving = store.saveHistoryEntry({ title: 's' }); // made before the reload
    core.next().resolve(change);
    await settle();
    const [save, reload] = core.calls.splice(0);
    assert.deepEqual([save.command, reload?.command, reload?.options],
      ['save_history_entry', 'load_history', { historyReplies: 'versioned' }], name);
    save.resolve({ version: 50, history: [{ id: 'prima del ricaricamento' }] });
    reload.resolve({ version: 9, history: [{ id: 'b' }, { id: 's' }] });
    await Promise.all([deleting, saving]);
    assert.deepEqual(store.history, [{ id: 'b' }, { id: 's' }], `${name}: the reload holds both calls`);
    const next = store.saveHistoryEntry({ title: 't' });
    core.next().resolve({ base: 9, version: 10, count: 3, added: { id: 't' } });
    await next;
    assert.deepEqual(store.history, [{ id: 'b' }, { id: 's' }, { id: 't' }], `${name}: changes apply again`);
    assert.equal(core.calls.length, 0, name);
  }
});

test('a reload that fails after a change was stored: the change succeeds, the failure is the history\'s', async () => {
  const core = scriptedCore();
  const store = new Store(core.call);
  const loading = store.loadHistory();
  core.next().resolve({ version: 1, history: [{ id: 'a' }] });
  await loading;
  const errors = [];
  store.addEventListener('historyerror', (event) => errors.push(event.detail));
  const saving = store.saveHistoryEntry({ title: 's' });
  core.next().resolve({ base: 7, version: 8, count: 2, added: { id: 's' } });
  await settle();
  core.next().reject('Impossibile leggere history.json: permesso negato');
  await saving;
  assert.deepEqual(errors, ['Impossibile leggere history.json: permesso negato']);
  assert.deepEqual(store.history, [{ id: 'a' }], 'the list held stays');
  const next = store.deleteHistoryEntry('a');
  core.next().resolve({ base: 8, version: 9, count: 1, removed: 'a' });
  await settle();
  const reload = core.next();
  assert.equal(reload?.command, 'load_history', 'with no version held, the next change reloads');
  reload.resolve({ version: 9, history: [] });
  await next;
  assert.deepEqual(store.history, []);
});

test('settings saved in a row: every answer is kept, only the last is announced, a failure shows nothing', async () => {
  const core = scriptedCore();
  const store = new Store(core.call);
  const view = watcher(store, ['settings']);

  const first = store.saveSettings({ active_provider: 'a' });
  const second = store.saveSettings({ active_provider: 'b' });
  core.next().resolve({ active_provider: 'a' });
  await first;
  assert.deepEqual(store.settings, { active_provider: 'a' });
  assert.equal(view.renders, 1, 'the first answer would draw back the earlier choice');
  core.next().resolve({ active_provider: 'b' });
  await second;
  assert.equal(view.renders, 2);
  assert.deepEqual(store.settings, { active_provider: 'b' });

  const kept = store.saveSettings({ active_provider: 'c' });
  const refused = store.saveSettings({ active_provider: 'd' });
  core.next().resolve({ active_provider: 'c' });
  core.next().reject('Scrittura di settings.json non riuscita');
  await kept;
  await assert.rejects(refused);
  assert.deepEqual(store.settings, { active_provider: 'c' }, 'the answer that came is kept');
  assert.equal(view.renders, 2, 'nothing announced after a failed save');
});

test('phrases: edits are announced at once; a stored list replaces them only if none came meanwhile', async () => {
  const core = scriptedCore();
  const store = new Store(core.call);
  const view = watcher(store, ['phrases']);
  const phrase = { id: 'p', text: 'uno', enabled: false, position: 'tail' };

  store.setPhrases([phrase]);
  store.editPhrase('p', { enabled: true });
  assert.deepEqual(store.phrases, [{ ...phrase, enabled: true }]);
  assert.equal(view.renders, 3);
  store.editPhrase('missing', { text: 'x' });
  assert.equal(view.renders, 3, 'an id no longer listed changes nothing');

  const cases = [
    ['nothing edited during the save', () => {}, 'salvata'],
    ['edited during the save', () => store.editPhrase('p', { text: 'due' }), 'due'],
  ];
  for (const [name, meanwhile, want] of cases) {
    const saving = store.savePhrases();
    const sent = core.next();
    assert.equal(sent.command, 'save_phrases', name);
    assert.deepEqual(sent.args, { phrases: store.phrases }, name);
    meanwhile();
    sent.resolve([{ ...phrase, enabled: true, text: 'salvata' }]);
    await saving;
    assert.equal(store.phrases[0].text, want, name);
  }
});
