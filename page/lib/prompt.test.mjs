// What a run sends: the system prompt and the user's text with the standard phrases.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_SYSTEM_PROMPT, STRICT_RULES, composeSystemPrompt, composeUserText, currentCategory, phrasesSummary } from './prompt.js';

test('system prompt and user text', () => {
  const category = { id: 'x', label: 'X', prompt: '  Riscrivi.  ' };
  assert.equal(composeSystemPrompt(category, false), 'Riscrivi.');
  assert.equal(composeSystemPrompt(category, true), 'Riscrivi.\n\n' + STRICT_RULES);
  assert.equal(composeSystemPrompt({ prompt: '  ' }, false), DEFAULT_SYSTEM_PROMPT);
  assert.equal(composeSystemPrompt(null, true), DEFAULT_SYSTEM_PROMPT + '\n\n' + STRICT_RULES);
  assert.equal(STRICT_RULES.split('\n').length, 4);

  const cats = [{ id: 'a', prompt: 'A' }, { id: 'b', prompt: 'B' }];
  assert.equal(currentCategory(cats, 'b').id, 'b');
  assert.equal(currentCategory(cats, 'zz').id, 'a');
  assert.equal(currentCategory([], 'zz'), null);

  const phrases = [
    { id: '1', text: ' Coda uno ', enabled: true, position: 'tail' },
    { id: '2', text: 'Testa uno', enabled: true, position: 'head' },
    { id: '3', text: 'spenta', enabled: false, position: 'head' },
    { id: '4', text: '   ', enabled: true, position: 'head' },
    { id: '5', text: 'Coda strana', enabled: true, position: 'middle' },
    { id: '6', text: 'Testa due', enabled: true, position: 'head' },
  ];
  assert.equal(composeUserText(phrases, '  Il testo.  '),
    'Testa uno\n\nTesta due\n\nIl testo.\n\nCoda uno\n\nCoda strana');
  assert.equal(composeUserText(phrases, '   '), 'Testa uno\n\nTesta due\n\nCoda uno\n\nCoda strana');
  assert.equal(composeUserText([], '  '), '');
});

test('phrases summary', () => {
  const p = (enabled, position, text = 'x') => ({ id: String(Math.random()), text, enabled, position });
  const cases = [
    [[], 'nessuna attiva'],
    [[p(false, 'head'), p(true, 'tail', '   ')], 'nessuna attiva'],
    [[p(true, 'head'), p(true, 'head'), p(true, 'tail')], '3 attive · 2 in testa · 1 in coda'],
    [[p(true, 'other'), p(false, 'head')], '1 attive · 0 in testa · 1 in coda'],
  ];
  for (const [list, want] of cases) assert.equal(phrasesSummary(list), want);
});
