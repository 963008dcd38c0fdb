// Settings through norvex-bridge against the real keyring: defaults, member rules, the clamp,
// imported_legacy, provider order, and API keys kept out of settings.json.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Bridge, makeHome } from '../cli/testing/bridge.mjs';
import { PrivateKeyring, havePrivateKeyring } from './testing/private_keyring.mjs';
import {
  DEFAULT_SETTINGS, haveKeyring, keptAside, keyringClear, keyringLookup, readData, readText, writeData,
} from './testing/store_files.mjs';

const keyringNeeded = haveKeyring ? {} : { skip: 'no D-Bus session with a keyring' };
const privateKeyringNeeded = havePrivateKeyring ? {} : { skip: 'needs dbus-daemon, gnome-keyring and secret-tool' };
// Provider ids of this file only, so keys of other suites in the same keyring stay alone.
const ID = `prova-impostazioni-${process.pid}`;

function openBridge(t) {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  return bridge;
}

test('a missing, empty or invalid settings file reads as the defaults', async (t) => {
  const bridge = openBridge(t);
  const emptyConfig = { enabled: false, api_key: '', model: '', base_url: '', api_version: '' };
  const cases = [
    [null, DEFAULT_SETTINGS],
    ['{}', DEFAULT_SETTINGS],
    ['{"providers": {"x": {"enabled": true}}}',
      { ...DEFAULT_SETTINGS, providers: { x: { ...emptyConfig, enabled: true } } }],
    ['{"providers": {"x": {"model": "a"}, "x": {"model": "b"}}}',
      { ...DEFAULT_SETTINGS, providers: { x: { ...emptyConfig, model: 'b' } } }],
    ['{"timeout_secs": 120.0, "last_category": "c"}', DEFAULT_SETTINGS],
    ['{"timeout_secs": "120"}', DEFAULT_SETTINGS],
    ['{"timeout_secs": -1}', DEFAULT_SETTINGS],
    ['{"active_provider": null}', DEFAULT_SETTINGS],
    ['{"active_provider": "a", "active_provider": "b"}', DEFAULT_SETTINGS],
    ['\uFEFF{"last_category": "c"}', DEFAULT_SETTINGS],
    ['{"last_category": "c"} x', DEFAULT_SETTINGS],
    ['{"last_category": "c", "unknown": [1, {"a": null}]}', { ...DEFAULT_SETTINGS, last_category: 'c' }],
  ];
  for (const [content, expected] of cases) {
    rmSync(join(bridge.dataDir, 'settings.json'), { force: true });
    if (content !== null) writeData(bridge.dataDir, 'settings.json', content);
    assert.deepEqual(await bridge.call('load_settings'), expected, String(content));
  }
  assert.equal(DEFAULT_SETTINGS.copy_context_text.length, 130);
  assert.equal(Buffer.byteLength(DEFAULT_SETTINGS.copy_context_text), 130);
});

test('save_settings clamps the timeout and stores providers sorted, without unknown members', async (t) => {
  const bridge = openBridge(t);
  for (const [sent, stored] of [[0, 10], [9, 10], [10, 10], [900, 900], [901, 900], [5000, 900]]) {
    const reply = await bridge.call('save_settings', { settings: { timeout_secs: sent } });
    assert.equal(reply.timeout_secs, stored, `sent ${sent}`);
    assert.equal(readData(bridge.dataDir, 'settings.json').timeout_secs, stored);
  }
  const reply = await bridge.call('save_settings', {
    settings: {
      providers: { openai: { enabled: true, pageOnly: 1 }, anthropic: { model: 'm' } },
      active_provider: 'nessuno', last_category: '  spazi  ', pageState: { a: 1 },
    },
  });
  assert.deepEqual(Object.keys(reply.providers), ['anthropic', 'openai']);
  assert.equal(reply.active_provider, 'nessuno');
  assert.equal(reply.last_category, '  spazi  ');
  const text = readText(bridge.dataDir, 'settings.json');
  assert.ok(text.indexOf('"anthropic"') < text.indexOf('"openai"'));
  assert.ok(!text.includes('pageOnly') && !text.includes('pageState'));
  assert.deepEqual(Object.keys(JSON.parse(text)), Object.keys(DEFAULT_SETTINGS));
  assert.deepEqual(JSON.parse(text).providers.openai,
    { enabled: true, api_key: '', model: '', base_url: '', api_version: '' });
});

test('imported_legacy is kept from the stored file, else taken from the page', async (t) => {
  const bridge = openBridge(t);
  let reply = await bridge.call('save_settings', { settings: { imported_legacy: true } });
  assert.equal(reply.imported_legacy, true, 'no stored file: the page value stands');
  reply = await bridge.call('save_settings', { settings: { imported_legacy: false } });
  assert.equal(reply.imported_legacy, true);
  assert.equal(readData(bridge.dataDir, 'settings.json').imported_legacy, true);
  writeData(bridge.dataDir, 'settings.json', '{"imported_legacy": false}');
  reply = await bridge.call('save_settings', { settings: { imported_legacy: true } });
  assert.equal(reply.imported_legacy, false);
  writeData(bridge.dataDir, 'settings.json', 'rotto');
  reply = await bridge.call('save_settings', { settings: { imported_legacy: true } });
  assert.equal(reply.imported_legacy, true);
});

test('API keys live in the keyring, never in settings.json', keyringNeeded, async (t) => {
  const bridge = new Bridge();
  const other = `${ID}-altro`;
  t.after(async () => {
    keyringClear(ID);
    keyringClear(other);
    await bridge.close();
  });
  const saved = await bridge.call('save_settings', {
    settings: { providers: { [ID]: { enabled: true, api_key: 'sk-segreta' } } },
  });
  assert.equal(saved.providers[ID].api_key, 'sk-segreta');
  assert.ok(!readText(bridge.dataDir, 'settings.json').includes('sk-segreta'));
  assert.equal(readData(bridge.dataDir, 'settings.json').providers[ID].api_key, '');
  assert.equal(keyringLookup(ID), 'sk-segreta');
  assert.equal((await bridge.call('load_settings')).providers[ID].api_key, 'sk-segreta');

  // A key written into the file by hand is used, then moved into the keyring at the next save.
  writeData(bridge.dataDir, 'settings.json', { providers: { [other]: { api_key: 'a-mano' } } });
  const loaded = await bridge.call('load_settings');
  assert.equal(loaded.providers[other].api_key, 'a-mano');
  await bridge.call('save_settings', { settings: loaded });
  assert.equal(readData(bridge.dataDir, 'settings.json').providers[other].api_key, '');
  assert.equal(keyringLookup(other), 'a-mano');

  // Saving an empty key removes the keyring entry; a provider not in the record is left alone.
  await bridge.call('save_settings', { settings: { providers: { [other]: { api_key: '' } } } });
  assert.equal(keyringLookup(other), null);
  assert.equal(keyringLookup(ID), 'sk-segreta');
  assert.equal((await bridge.call('load_settings')).providers[other].api_key, '');
});

test('without any Secret Service a key is refused with a sentence and nothing is written', async (t) => {
  const bridge = new Bridge({ env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus', DISPLAY: '' } });
  t.after(() => bridge.close());
  await bridge.call('save_settings', { settings: { timeout_secs: 300, providers: { [ID]: {} } } });
  const before = readText(bridge.dataDir, 'settings.json');
  const reply = await bridge.request('save_settings', {
    settings: { timeout_secs: 60, providers: { [ID]: { api_key: 'sk-x' } } },
  });
  assert.match(reply.error, /^Impossibile salvare la chiave API di «prova-impostazioni-\d+»: il portachiavi di sistema \(Secret Service\) non è raggiungibile\./);
  assert.equal(readText(bridge.dataDir, 'settings.json'), before);
  assert.equal((await bridge.call('load_settings')).timeout_secs, 300);
});

test('an invalid settings file is kept aside before it is replaced', async (t) => {
  const bridge = openBridge(t);
  writeData(bridge.dataDir, 'settings.json', '{"timeout_secs": 120.0, "last_category": "mia"}');
  await bridge.call('save_settings', { settings: {} });
  const aside = keptAside(bridge.dataDir, 'settings.json');
  assert.equal(aside.length, 1);
  assert.equal(readText(bridge.dataDir, aside[0]), '{"timeout_secs": 120.0, "last_category": "mia"}');
  await bridge.call('save_settings', { settings: {} });
  assert.equal(keptAside(bridge.dataDir, 'settings.json').length, 1, 'a valid file is not kept aside');
});

test('a failed write keeps the stored file and answers the file store message', async (t) => {
  const bridge = openBridge(t);
  await bridge.call('save_settings', { settings: { last_category: 'prima' } });
  mkdirSync(join(bridge.dataDir, 'settings.json.tmp'));
  const reply = await bridge.request('save_settings', { settings: { last_category: 'dopo' } });
  assert.equal(reply.error, 'Scrittura di settings.json non riuscita: Is a directory (os error 21)');
  assert.equal(readData(bridge.dataDir, 'settings.json').last_category, 'prima');

  rmSync(bridge.dataDir, { recursive: true });
  const gone = await bridge.request('save_settings', { settings: {} });
  assert.equal(gone.error, 'Scrittura di settings.json non riuscita: No such file or directory (os error 2)');
  assert.deepEqual(await bridge.call('load_settings'), DEFAULT_SETTINGS);
  assert.equal(existsSync(bridge.dataDir), false);
});

test('a provider id with a NUL or another control character is refused before anything is stored', keyringNeeded, async (t) => {
  const bridge = new Bridge();
  t.after(async () => {
    await bridge.call('save_settings', { settings: { providers: { [ID]: {} } } });
    await bridge.close();
  });
  await bridge.call('save_settings', { settings: { providers: { [ID]: { api_key: 'k-vera' } } } });
  const before = readText(bridge.dataDir, 'settings.json');
  for (const suffix of ['\u0000x', '\u0000', '\n', '\t', '\u001b[2J', '\u007f', '\u009b2J']) {
    const id = ID + suffix;
    const reply = await bridge.request('save_settings', {
      settings: { providers: { [id]: { enabled: true, api_key: 'k-falsa' } } },
    });
    assert.equal(reply.error, "save_settings: l'argomento «settings» non è valido.", JSON.stringify(id));
    assert.equal(keyringLookup(ID), 'k-vera', JSON.stringify(id));
    assert.equal(readText(bridge.dataDir, 'settings.json'), before, JSON.stringify(id));
  }
});

test('a keyring that restarts while the window runs is used again', privateKeyringNeeded, async (t) => {
  const keyring = await PrivateKeyring.start();
  t.after(() => keyring.close());
  await keyring.startKeyring();
  const bridge = new Bridge({ env: keyring.env });
  t.after(() => bridge.close());
  await bridge.call('save_settings', { settings: { providers: { 'prova-r': { api_key: 'k-prima' } } } });
  await keyring.stopKeyring();
  await keyring.startKeyring();
  const saved = await bridge.call('save_settings', { settings: { providers: { 'prova-r': { api_key: 'k-dopo' } } } });
  assert.equal(saved.providers['prova-r'].api_key, 'k-dopo');
  assert.equal(await keyring.lookup('prova-r'), 'k-dopo');
  assert.equal((await bridge.call('load_settings')).providers['prova-r'].api_key, 'k-dopo');
});

// Each case makes the keys unreadable before the window starts, and readable again while it runs.
const unreadableKeyCases = [
  {
    name: 'the keyring is away',
    hide: (keyring) => keyring.stopKeyring(),
    show: (keyring) => keyring.startKeyring(),
  },
  {
    // A lookup in a locked collection finds nothing, as if there were no key.
    name: 'the keyring is locked',
    hide: (keyring) => keyring.lock(),
    show: async (keyring) => {
      await keyring.stopKeyring();
      await keyring.startKeyring();
    },
  },
];

for (const c of unreadableKeyCases) {
  test(`${c.name}: the keys it holds are kept by a save; a key the user empties afterwards goes`, privateKeyringNeeded, async (t) => {
    const keyring = await PrivateKeyring.start();
    const home = makeHome();
    t.after(async () => {
      await keyring.close();
      rmSync(home, { recursive: true, force: true });
    });
    const keys = { 'prova-a': 'k-a', 'prova-b': 'k-b', 'prova-c': 'k-c' };
    const stored = async () => Object.fromEntries(await Promise.all(
      Object.keys(keys).map(async (id) => [id, await keyring.lookup(id)])));

    await keyring.startKeyring();
    const earlier = new Bridge({ home, env: keyring.env });
    const providers = Object.fromEntries(Object.entries(keys).map(([id, key]) => [id, { enabled: true, api_key: key }]));
    await earlier.call('save_settings', { settings: { providers, active_provider: 'prova-a' } });
    await earlier.close();
    await c.hide(keyring);

    // The window starts meanwhile: every key reads as empty.
    const bridge = new Bridge({ home, env: keyring.env });
    t.after(() => bridge.close());
    const loaded = await bridge.call('load_settings');
    assert.deepEqual(Object.values(loaded.providers).map((config) => config.api_key), ['', '', '']);
    // The main screen saves the settings when the category or the AI changes.
    await bridge.call('save_settings', { settings: { ...loaded, last_category: 'generico' } });
    await c.show(keyring);
    const quick = await bridge.call('save_settings', { settings: { ...loaded, active_provider: 'prova-b' } });
    assert.deepEqual(await stored(), keys);
    assert.deepEqual(Object.fromEntries(Object.entries(quick.providers).map(([id, config]) => [id, config.api_key])),
      keys, 'the reply carries the keys, as the next load would');

    // The settings dialog shows what the last reply held; the user empties one key and saves.
    const edited = structuredClone(quick);
    edited.providers['prova-b'].api_key = '';
    await bridge.call('save_settings', { settings: edited });
    assert.deepEqual(await stored(), { ...keys, 'prova-b': null });
    assert.equal((await bridge.call('load_settings')).providers['prova-b'].api_key, '');
  });
}
