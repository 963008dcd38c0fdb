// The text helpers: the cleaning of a reply, slugs, counters, titles, file names, links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyForAiText, escapeHtml, exportFileName, formatNumber, inputCounterText, isBrowserLink, makeTitle, normalizeBreaks, outputCounterText, sanitizeAiOutput, slugify } from './text.js';
import { historyExportName } from './history.js';

test('output sanitiser', () => {
  const cases = [
    ['empty stays empty', '', ''],
    ['only whitespace becomes one line feed', ' \n\t \n', '\n'],
    ['courtesy line and a markdown fence', 'Ecco il documento riorganizzato:\n\n```markdown\n# Titolo\n\nTesto\n```\n', '# Titolo\n\nTesto\n'],
    ['fence around the whole document, md tag in capitals', '```MD\n# A\n```', '# A\n'],
    ['bare fence around the whole document', '\n\n```\n- uno\n- due\n```  \n', '- uno\n- due\n'],
    ['inner fences stay', '```markdown\n# A\n```js\nx()\n```\nfine\n```', '# A\n```js\nx()\n```\nfine\n'],
    ['a fence of another language is kept', '```python\nprint(1)\n```', '```python\nprint(1)\n```\n'],
    ['"Questa è" line before a list is dropped', 'Questa è la versione in Markdown\n- punto uno\n- punto due', '- punto uno\n- punto due\n'],
    ['a heading that reads Ecco stays', '# Ecco il piano\n\nTesto', '# Ecco il piano\n\nTesto\n'],
    ['keyword must end at a non-word character', 'Eccolo qui\n# Titolo', 'Eccolo qui\n# Titolo\n'],
    ['keyword followed by punctuation', 'Certo! Ecco:\n# Titolo', '# Titolo\n'],
    ['keyword compared without case', "HERE'S the doc\n# T", '# T\n'],
    ['keyword alone on the only line', 'Perfetto', '\n'],
    ['list item is not a courtesy line', '- ecco un punto\n- altro', '- ecco un punto\n- altro\n'],
    ['numbered list is not a courtesy line', '1. Certo\n2. Altro', '1. Certo\n2. Altro\n'],
    ['quote and table starts are markdown', '> Ecco\n', '> Ecco\n'],
    ['seven hashes do not make a heading', '####### ecco\nx', '####### ecco\nx\n'],
    ['trailing blanks trimmed, one line feed', '# T\n\n\n   ', '# T\n'],
    ['CRLF fence', '```markdown\r\n# A\r\n```\r\n', '# A\n'],
  ];
  for (const [name, input, want] of cases) {
    assert.equal(sanitizeAiOutput(input), want, name);
  }
  const long = 'Ecco ' + 'x'.repeat(235);
  assert.equal(long.length, 240);
  assert.equal(sanitizeAiOutput(long + '\n# T'), long + '\n# T\n', 'a courtesy line of 240 characters stays');
  const shorter = long.slice(0, 239);
  assert.equal(sanitizeAiOutput(shorter + '\n# T'), '# T\n', 'one of 239 is dropped');
});

test('slugify', () => {
  const cases = [
    ['Relazione Q3 — Vendite', 'relazione-q3-vendite'],
    ['Perché così?', 'perche-cosi'],
    ['Perché?', 'perche'],
    ['?!… ——', 'voce'],
    ['', 'voce'],
    ['  Note di riunione  ', 'note-di-riunione'],
    ['Ça va ÀÉÎÕÜ', 'ca-va-aeiou'],
    ['a__b--c', 'a-b-c'],
    ['日本語 test', 'test'],
  ];
  for (const [input, want] of cases) assert.equal(slugify(input), want, input);
});

test('counters in the Italian number format', () => {
  const cases = [
    [0, '0'], [7, '7'], [999, '999'], [1000, '1.000'], [12345, '12.345'], [1234567, '1.234.567'],
  ];
  for (const [n, want] of cases) assert.equal(formatNumber(n), want);
  assert.equal(inputCounterText(''), '0 caratteri · 0 parole');
  assert.equal(inputCounterText('   \n '), '5 caratteri · 0 parole');
  assert.equal(inputCounterText('  uno due\n\ttre  '), '16 caratteri · 3 parole');
  assert.equal(inputCounterText('x'.repeat(1500)), '1.500 caratteri · 1 parole');
  assert.equal(outputCounterText(''), '');
  assert.equal(outputCounterText('é😀'), '3 caratteri', 'UTF-16 code units');
  assert.equal(outputCounterText('a'.repeat(2048)), '2.048 caratteri');
});

test('titles and file names', () => {
  assert.equal(makeTitle('  ', ''), 'Senza titolo');
  assert.equal(makeTitle('', 'Solo\n\nrisposta'), 'Solo risposta');
  const long = 'parola '.repeat(20);
  assert.equal(makeTitle(long, 'x'), long.slice(0, 70).trim());
  assert.equal(makeTitle('a\t\tb', 'x'), 'a b');

  const files = [
    ['# Relazione Q3 — Vendite\n\ntesto', 'relazione-q3-vendite.md'],
    ['intro\n# Perché così?\n# Altro', 'perche-cosi.md'],
    ['## Solo secondo livello\ntesto', 'norvex.md'],
    ['#Senza spazio', 'norvex.md'],
    ['# ?!?', 'voce.md'],
    ['# ' + 'a'.repeat(80), 'a'.repeat(60) + '.md'],
  ];
  for (const [text, want] of files) assert.equal(exportFileName(text), want, text);

  const names = [
    ['2025-03-09T22:30:00Z', 'storico-norvex-2025-03-09.md'],
    ['2025-03-10T00:15:00+02:00', 'storico-norvex-2025-03-09.md'],
  ];
  for (const [when, want] of names) assert.equal(historyExportName(new Date(when)), want);
});

test('copy for another AI', () => {
  const cases = [
    [{ copy_context_enabled: true, copy_context_text: '  Fai questo:  ' }, 'Fai questo:\n\n# T'],
    [{ copy_context_enabled: false, copy_context_text: 'Fai questo:' }, '# T'],
    [{ copy_context_enabled: true, copy_context_text: '   ' }, '# T'],
  ];
  for (const [settings, want] of cases) assert.equal(copyForAiText(settings, '# T'), want);
});

test('escaping and links', () => {
  assert.equal(escapeHtml('<a href="x">&\'</a>'), '&lt;a href=&quot;x&quot;&gt;&amp;\'&lt;/a&gt;');
  assert.equal(escapeHtml(null), '');
  const links = [
    ['https://example.org', true], ['HTTP://127.0.0.1:8080/x', true], ['http:/x', false],
    ['mailto:a@b.c', false], ['javascript:alert(1)', false], ['/relativo', false], ['', false], [null, false],
  ];
  for (const [href, want] of links) assert.equal(isBrowserLink(href), want, String(href));
  assert.equal(normalizeBreaks('a\r\nb\rc\n'), 'a\nb\nc\n');
});
