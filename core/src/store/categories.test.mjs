// Categories and standard phrases through norvex-bridge: the defaults, the different rules for an
// empty list on disk, and saves that store exactly what was sent.
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Bridge, dataDir, makeHome } from '../cli/testing/bridge.mjs';
import { keptAside, readData, readText, writeData } from './testing/store_files.mjs';

const DEFAULT_IDS = [
  'documentazione-tecnica', 'specifica-progetto', 'creazione-app-software', 'articolo-blog',
  'email-formale', 'presentazione', 'note-riunione', 'generico',
];

function openBridge(t) {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  return bridge;
}

test('the default categories: eight one-line prompts, written when the file is missing, empty or invalid', async (t) => {
  const bridge = openBridge(t);
  const defaults = await bridge.call('default_categories');
  assert.deepEqual(defaults.map((c) => c.id), DEFAULT_IDS);
  assert.equal(defaults[2].label, 'Creazione App/Software');
  assert.match(defaults[2].prompt, /un'app o software: includi sezioni per Obiettivo, Funzionalità richieste/);
  for (const c of defaults) {
    assert.deepEqual(Object.keys(c), ['id', 'label', 'prompt']);
    assert.ok(!/[\r\n]/.test(c.prompt) && c.prompt.startsWith('Riscrivi il testo seguente'));
  }
  assert.equal(existsSync(join(bridge.dataDir, 'categories.json')), false, 'default_categories writes nothing');

  for (const content of [null, '[]', '[{"id": "a", "label": "b"}]', '{}']) {
    rmSync(join(bridge.dataDir, 'categories.json'), { force: true });
    if (content !== null) writeData(bridge.dataDir, 'categories.json', content);
    assert.deepEqual(await bridge.call('load_categories'), defaults, String(content));
    assert.deepEqual(readData(bridge.dataDir, 'categories.json'), defaults);
  }
  assert.ok(readText(bridge.dataDir, 'categories.json').startsWith('[\n  {\n    "id": "documentazione-tecnica",\n    "label": '));
  assert.deepEqual(keptAside(bridge.dataDir, 'categories.json').map((f) => readText(bridge.dataDir, f)).sort(),
    ['[{"id": "a", "label": "b"}]', '{}'], 'invalid files are kept aside; a valid empty list is not');
});

test('save_categories stores the list as sent and refuses an empty one', async (t) => {
  const bridge = openBridge(t);
  const mine = [
    { id: 'x', label: ' Mia ', prompt: 'P' },
    { id: 'x', label: 'Doppia', prompt: '' },
    { id: '', label: 'Vuota', prompt: 'Q' },
  ];
  assert.deepEqual(await bridge.call('save_categories', { categories: [...mine.slice(0, 2), { ...mine[2], extra: 1 }] }), mine);
  assert.deepEqual(await bridge.call('load_categories'), mine);
  const before = readText(bridge.dataDir, 'categories.json');

  const empty = await bridge.request('save_categories', { categories: [] });
  assert.equal(empty.error, 'Deve rimanere almeno una categoria.');
  const bad = await bridge.request('save_categories', { categories: [{ id: 'a', label: 'b' }] });
  assert.match(bad.error, /save_categories.*categories/);
  assert.equal(readText(bridge.dataDir, 'categories.json'), before);
  assert.deepEqual(await bridge.call('default_categories').then((d) => d.length), 8);
  assert.equal(readText(bridge.dataDir, 'categories.json'), before);
});

test('phrases: the two examples when missing or invalid, an empty list stays empty', async (t) => {
  const bridge = openBridge(t);
  const examples = [
    { id: 'esempio-lingua', text: 'Mantieni la lingua italiana in tutto il documento.', enabled: false, position: 'tail' },
    { id: 'esempio-contesto', text: 'Contesto: il documento verrà usato come input per un agente AI di sviluppo software.', enabled: false, position: 'head' },
  ];
  assert.deepEqual(await bridge.call('load_phrases'), examples);
  assert.deepEqual(readData(bridge.dataDir, 'phrases.json'), examples);
  assert.match(readText(bridge.dataDir, 'phrases.json'), /^\[\n  \{\n    "id": "esempio-lingua",\n    "text": .*\n    "enabled": false,\n    "position": "tail"\n  \},/);

  writeData(bridge.dataDir, 'phrases.json', '[]');
  assert.deepEqual(await bridge.call('load_phrases'), []);
  assert.equal(readText(bridge.dataDir, 'phrases.json'), '[]');
  writeData(bridge.dataDir, 'phrases.json', '[{"id": "a", "text": "b", "position": 3}]');
  assert.deepEqual(await bridge.call('load_phrases'), examples);
});

test('save_phrases fills absent members, keeps any position, and allows an empty list', async (t) => {
  const bridge = openBridge(t);
  const stored = await bridge.call('save_phrases', {
    phrases: [{ id: 'a', text: 'solo id e testo' }, { id: 'b', text: 'Città ✓', enabled: true, position: 'middle' }],
  });
  const expected = [
    { id: 'a', text: 'solo id e testo', enabled: false, position: 'tail' },
    { id: 'b', text: 'Città ✓', enabled: true, position: 'middle' },
  ];
  assert.deepEqual(stored, expected);
  assert.deepEqual(await bridge.call('load_phrases'), expected);
  assert.ok(readText(bridge.dataDir, 'phrases.json').includes('"Città ✓"'), 'non-ASCII text stored as UTF-8');

  const bad = await bridge.request('save_phrases', { phrases: [{ id: 'c', text: 'x', enabled: 'sì' }] });
  assert.match(bad.error, /save_phrases.*phrases/);
  assert.deepEqual(await bridge.call('load_phrases'), expected);
  assert.deepEqual(await bridge.call('save_phrases', { phrases: [] }), []);
  assert.equal(readText(bridge.dataDir, 'phrases.json'), '[]');
});

test('a data directory that could not be created makes the default writes fail', async (t) => {
  const home = makeHome();
  writeData(join(dataDir(home), '..'), 'com.quendry.norvex', 'un file al posto della cartella');
  const again = new Bridge({ home });
  t.after(async () => {
    await again.close();
    rmSync(home, { recursive: true, force: true });
  });
  const categories = await again.request('load_categories');
  assert.equal(categories.error, 'Scrittura di categories.json non riuscita: Not a directory (os error 20)');
  const phrases = await again.request('load_phrases');
  assert.equal(phrases.error, 'Scrittura di phrases.json non riuscita: Not a directory (os error 20)');
  assert.equal((await again.call('default_categories')).length, 8);
});
