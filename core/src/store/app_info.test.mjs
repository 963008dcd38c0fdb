// get_app_info through norvex-bridge: the reply, and the one-time import from the predecessor's
// folder beside the data directory (history, categories, Gemini key and timeout).
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Bridge, VERSION, dataDir, makeHome } from '../cli/testing/bridge.mjs';
import {
  DEFAULT_SETTINGS, haveKeyring, keptAside, keyringClear, keyringLookup, predecessorDir, readData,
  readText, writeData,
} from './testing/store_files.mjs';

const keyringNeeded = haveKeyring ? {} : { skip: 'no D-Bus session with a keyring' };

function openBridge(t) {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  return bridge;
}

const oldEntry = (id, input, sent) => ({
  id, created_at: '2023-03-04T05:06:07.123+00:00', category: 'Generico', provider: 'gemini',
  model: 'gemini-pro', input_text: input, sent_text: sent, output_markdown: '# Vecchio', title: 'Vecchio',
});
const oldCategories = [{ id: 'mia', label: 'Mia', prompt: 'Fai così' }];

test('first start without a predecessor: nothing imported, the attempt recorded', async (t) => {
  const bridge = openBridge(t);
  const info = await bridge.call('get_app_info');
  assert.deepEqual(Object.keys(info), ['version', 'data_dir', 'os', 'legacy_imported']);
  assert.deepEqual(info, { version: VERSION, data_dir: bridge.dataDir, os: 'linux', legacy_imported: false });
  assert.deepEqual(readData(bridge.dataDir, 'settings.json'), { ...DEFAULT_SETTINGS, imported_legacy: true });
  assert.equal(existsSync(join(bridge.dataDir, 'history.json')), false);
  assert.equal(existsSync(join(bridge.dataDir, 'categories.json')), false);

  // A predecessor folder that appears later is not picked up.
  writeData(predecessorDir(bridge.home), 'categories.json', oldCategories);
  assert.deepEqual(await bridge.call('get_app_info'), info);
  assert.equal(existsSync(join(bridge.dataDir, 'categories.json')), false);
});

test('first start with a predecessor brings history, categories, Gemini key and timeout, once', keyringNeeded, async (t) => {
  const bridge = openBridge(t);
  t.after(() => keyringClear('gemini'));
  const old = predecessorDir(bridge.home);
  writeData(old, 'history.json', [oldEntry('h1', 'grezzo', ''), oldEntry('h2', 'grezzo 2', 'già inviato')]);
  writeData(old, 'categories.json', oldCategories);
  writeData(old, 'settings.json', { gemini_api_key: '  AIza-vecchia \n', gemini_timeout_secs: 300, theme: 'dark' });
  writeData(old, 'phrases.json', [{ id: 'vecchia', text: 'non importata' }]);

  const info = await bridge.call('get_app_info');
  assert.equal(info.legacy_imported, true);
  assert.deepEqual(await bridge.call('load_history'),
    [oldEntry('h1', 'grezzo', 'grezzo'), oldEntry('h2', 'grezzo 2', 'già inviato')]);
  assert.deepEqual(await bridge.call('load_categories'), oldCategories);
  const settings = await bridge.call('load_settings');
  assert.deepEqual(settings.providers, {
    gemini: { enabled: true, api_key: 'AIza-vecchia', model: '', base_url: '', api_version: '' },
  });
  assert.equal(settings.active_provider, 'gemini');
  assert.equal(settings.timeout_secs, 300);
  assert.equal(settings.imported_legacy, true);
  assert.equal(readData(bridge.dataDir, 'settings.json').providers.gemini.api_key, '');
  assert.equal(keyringLookup('gemini'), 'AIza-vecchia');
  assert.equal((await bridge.call('load_phrases'))[0].id, 'esempio-lingua', 'phrases are not imported');

  const again = await bridge.call('get_app_info');
  assert.deepEqual(again, { ...info, legacy_imported: false });
  assert.equal((await bridge.call('load_history')).length, 2);
});

// Each case: the predecessor's files, what the data directory already holds, and what follows.
const importCases = [
  {
    name: 'a history that already exists, even empty, is not replaced; empty categories are copied',
    old: { 'history.json': [oldEntry('h1', 'x', '')], 'categories.json': [] },
    mine: { 'history.json': '[]' },
    imported: true,
    check: async (bridge) => {
      assert.deepEqual(await bridge.call('load_history'), []);
      assert.equal(readText(bridge.dataDir, 'categories.json'), '[]');
      assert.equal((await bridge.call('load_categories')).length, 8, 'the defaults replace []');
    },
  },
  {
    name: 'an invalid predecessor history is skipped whole, the categories still come',
    old: { 'history.json': [oldEntry('h1', 'x', ''), { id: 'senza-data' }], 'categories.json': oldCategories },
    imported: true,
    check: async (bridge) => {
      assert.equal(existsSync(join(bridge.dataDir, 'history.json')), false);
      assert.deepEqual(readData(bridge.dataDir, 'categories.json'), oldCategories);
    },
  },
  {
    name: 'a key of only blanks imports nothing; a timeout below 10 is ignored',
    old: { 'settings.json': { gemini_api_key: ' \t ', gemini_timeout_secs: 9 } },
    imported: false,
    check: async (bridge) => {
      const s = await bridge.call('load_settings');
      assert.deepEqual([s.providers, s.active_provider, s.timeout_secs], [{}, '', 120]);
    },
  },
  {
    name: 'a timeout of 10 or more is taken without an upper bound, also without a key',
    old: { 'settings.json': { gemini_timeout_secs: 5000 } },
    imported: false,
    check: async (bridge) => {
      assert.equal(readData(bridge.dataDir, 'settings.json').timeout_secs, 5000);
      assert.equal((await bridge.call('save_settings', { settings: await bridge.call('load_settings') })).timeout_secs, 900);
    },
  },
  {
    name: 'an active provider already chosen stays; the timeout of 10 is taken',
    old: { 'settings.json': { gemini_api_key: 'g-1', gemini_timeout_secs: 10 } },
    mine: { 'settings.json': { active_provider: 'openai', timeout_secs: 60 } },
    imported: true,
    keyring: true,
    check: async (bridge) => {
      const s = await bridge.call('load_settings');
      assert.deepEqual([s.active_provider, s.timeout_secs, s.providers.gemini.enabled, s.providers.gemini.api_key],
        ['openai', 10, true, 'g-1']);
    },
  },
  {
    name: 'a Gemini key already set wins over the predecessor key',
    old: { 'settings.json': { gemini_api_key: 'g-vecchia', gemini_timeout_secs: 30 } },
    mine: { 'settings.json': { providers: { gemini: { api_key: 'g-mia', enabled: false } } } },
    imported: false,
    keyring: true,
    check: async (bridge) => {
      const s = await bridge.call('load_settings');
      assert.deepEqual([s.providers.gemini, s.active_provider, s.timeout_secs],
        [{ enabled: false, api_key: 'g-mia', model: '', base_url: '', api_version: '' }, '', 30]);
    },
  },
  {
    name: 'predecessor settings with a timeout that is not an unsigned integer are skipped whole',
    old: { 'settings.json': { gemini_api_key: 'g-2', gemini_timeout_secs: -5 } },
    imported: false,
    check: async (bridge) => {
      assert.deepEqual((await bridge.call('load_settings')).providers, {});
    },
  },
];

for (const c of importCases) {
  test(`import: ${c.name}`, c.keyring ? keyringNeeded : {}, async (t) => {
    const bridge = openBridge(t);
    t.after(() => keyringClear('gemini'));
    for (const [file, content] of Object.entries(c.old)) writeData(predecessorDir(bridge.home), file, content);
    for (const [file, content] of Object.entries(c.mine ?? {})) writeData(bridge.dataDir, file, content);
    assert.equal((await bridge.call('get_app_info')).legacy_imported, c.imported);
    assert.equal(readData(bridge.dataDir, 'settings.json').imported_legacy, true);
    await c.check(bridge);
  });
}

test('an unreadable settings file brings the import back, skipping files that exist', async (t) => {
  const bridge = openBridge(t);
  const old = predecessorDir(bridge.home);
  writeData(old, 'history.json', [oldEntry('h1', 'x', 'y')]);
  writeData(old, 'settings.json', { gemini_timeout_secs: 200 });
  assert.equal((await bridge.call('get_app_info')).legacy_imported, true);
  await bridge.call('clear_history');
  writeData(bridge.dataDir, 'settings.json', '{"imported_legacy": "sì"}');
  assert.equal((await bridge.call('get_app_info')).legacy_imported, false);
  assert.deepEqual(await bridge.call('load_history'), []);
  assert.equal((await bridge.call('load_settings')).timeout_secs, 200);
  assert.deepEqual(keptAside(bridge.dataDir, 'settings.json').map((f) => readText(bridge.dataDir, f)),
    ['{"imported_legacy": "sì"}']);
});

test('a data directory that could not be created still gets an answer with its path', async (t) => {
  const home = makeHome();
  writeData(join(dataDir(home), '..'), 'com.quendry.norvex', 'un file al posto della cartella');
  writeData(predecessorDir(home), 'categories.json', oldCategories);
  const bridge = new Bridge({ home });
  t.after(async () => {
    await bridge.close();
    rmSync(home, { recursive: true, force: true });
  });
  const info = await bridge.call('get_app_info');
  assert.deepEqual(info, { version: VERSION, data_dir: dataDir(home), os: 'linux', legacy_imported: false });
  assert.deepEqual(await bridge.call('load_settings'), DEFAULT_SETTINGS);
  assert.deepEqual(await bridge.call('load_history'), []);
});
