// The window's draft through norvex-bridge: the two commands, their argument checks, its own file
// beside the other data files, and a damaged draft moved aside.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Bridge } from '../cli/testing/bridge.mjs';
import { keptAside, writeData } from './testing/store_files.mjs';

const DRAFT = {
  inputText: 'Appunti della riunione: città, caffè ☕\n"citato"', outputText: '# Verbale\n\n- punto',
  category: 'note-riunione', provider: 'ollama',
};

test('a saved draft loads back; a call with an argument missing or of another type writes nothing', async (t) => {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  const dir = bridge.dataDir;
  assert.deepEqual(await bridge.call('load_draft'),
    { input_text: '', output_text: '', category: '', provider: '' });

  const bad = [
    [{ ...DRAFT, provider: undefined }, "save_draft: manca l'argomento «provider»."],
    [{ ...DRAFT, outputText: 7 }, "save_draft: l'argomento «outputText» non è valido."],
    [{ ...DRAFT, inputText: null }, "save_draft: l'argomento «inputText» non è valido."],
  ];
  for (const [args, error] of bad) {
    assert.equal((await bridge.request('save_draft', args)).error, error);
  }
  assert.equal(existsSync(join(dir, 'draft.json')), false);

  assert.equal(await bridge.call('save_draft', DRAFT), null);
  assert.deepEqual(await bridge.call('load_draft'), {
    input_text: DRAFT.inputText, output_text: DRAFT.outputText, category: DRAFT.category,
    provider: DRAFT.provider,
  });
  assert.equal(statSync(join(dir, 'draft.json')).mode & 0o777, 0o600);
  assert.match(readFileSync(join(dir, 'draft.json'), 'utf8'), /"input_text": "Appunti della riunione: città, caffè ☕\\n\\"citato\\""/);
});

test('a damaged draft is moved aside whole and the draft loads empty', async (t) => {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  const dir = bridge.dataDir;
  writeData(dir, 'draft.json', '{"input_text": "interrotto a met');
  assert.deepEqual(await bridge.call('load_draft'),
    { input_text: '', output_text: '', category: '', provider: '' });
  assert.equal(existsSync(join(dir, 'draft.json')), false);
  const aside = keptAside(dir, 'draft.json');
  assert.equal(aside.length, 1);
  assert.equal(readFileSync(join(dir, aside[0]), 'utf8'), '{"input_text": "interrotto a met');
});
