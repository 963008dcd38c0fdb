// export_text_file through norvex-bridge: line ends, truncation, and the failure sentence.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Bridge } from '../cli/testing/bridge.mjs';

test('export writes the text with LF line ends, creating or truncating the file', async (t) => {
  const bridge = new Bridge();
  const dir = mkdtempSync(join(tmpdir(), 'norvex-export-'));
  t.after(async () => {
    await bridge.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const cases = [
    ['# Titolo\r\n\r\nRiga uno\r\nRiga due\rstessa riga\n', '# Titolo\n\nRiga uno\nRiga due\rstessa riga\n'],
    ['', ''],
    ['Perché così? Già: città 🎉\r\n', 'Perché così? Già: città 🎉\n'],
  ];
  const path = join(dir, 'esportazione');
  writeFileSync(path, 'contenuto precedente, più lungo di quello nuovo'.repeat(100));
  for (const [content, expected] of cases) {
    assert.equal(await bridge.call('export_text_file', { path, content }), null);
    assert.deepEqual(readFileSync(path), Buffer.from(expected, 'utf8'), JSON.stringify(content));
  }
  assert.ok(!existsSync(join(dir, 'esportazione.md')), 'no extension is added');
});

test('a path that cannot be written gives the sentence and creates nothing', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'norvex-export-'));
  const bridge = new Bridge({ cwd: dir });
  t.after(async () => {
    await bridge.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const cases = [
    [join(dir, 'manca', 'file.md'), 'Impossibile scrivere il file: No such file or directory (os error 2)'],
    [dir, 'Impossibile scrivere il file: Is a directory (os error 21)'],
    ['', 'Impossibile scrivere il file: il percorso deve essere assoluto.'],
    ['esportazione.md', 'Impossibile scrivere il file: il percorso deve essere assoluto.'],
    [join(dir, 'nullo.md\u0000.txt'), 'Impossibile scrivere il file: il percorso contiene un carattere nullo.'],
  ];
  for (const [path, message] of cases) {
    const reply = await bridge.request('export_text_file', { path, content: 'x' });
    assert.equal(reply.error, message, path);
  }
  assert.ok(!existsSync(join(dir, 'manca')));
  assert.deepEqual(readdirSync(dir), [], 'nothing in the working folder, nothing cut at the NUL');
  const rejected = await bridge.request('export_text_file', { path: join(dir, 'a.md') });
  assert.match(rejected.error, /export_text_file.*content/);
  assert.ok(!existsSync(join(dir, 'a.md')), 'a rejected call touches no file');
});
