// The AI services' helpers, and the rules the settings dialog applies when it saves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { effectiveModelOf, fallbackActiveProvider, formatButtonLabel, isConfiguredWith, mergeModels, offeredProviders, providerNameIn, providerOptionLabel, shortName } from './providers.js';
import { assignCategoryIds, parseTimeout } from './settings.js';
import { CATALOG } from './catalog-fixture.mjs';

test('provider labels, models and configuration', () => {
  const names = [
    ['Ollama (locale)', 'Ollama'],
    ['Personalizzato (OpenAI-compatibile)', 'Personalizzato'],
    ['OpenAI (ChatGPT)', 'OpenAI'],
    ['Groq', 'Groq'],
    ['Nome (a) (b)', 'Nome'],
    ['Senza(spazio)', 'Senza(spazio)'],
    ['Nome (aperta', 'Nome (aperta'],
  ];
  for (const [name, want] of names) assert.equal(shortName(name), want, name);

  assert.equal(providerNameIn(CATALOG, 'ollama'), 'Ollama (locale)');
  assert.equal(providerNameIn(CATALOG, 'manuale'), 'manuale');
  assert.equal(providerNameIn(CATALOG, ''), 'n/d');

  const info = (id) => CATALOG.find((c) => c.id === id);
  const configured = [
    ['openai', {}, false],
    ['openai', { api_key: '   ' }, false],
    ['openai', { api_key: 'sk' }, true],
    ['ollama', {}, true],
    ['azure', { api_key: 'k', base_url: 'https://r' }, false],
    ['azure', { api_key: 'k', base_url: 'https://r', model: 'dep' }, true],
    ['custom', { base_url: 'http://127.0.0.1:1/v1' }, false],
    ['custom', { base_url: 'http://127.0.0.1:1/v1', model: 'm' }, true],
  ];
  for (const [id, cfg, want] of configured) {
    assert.equal(isConfiguredWith(info(id), cfg), want, `${id} ${JSON.stringify(cfg)}`);
  }
  assert.equal(isConfiguredWith(null, { api_key: 'k' }), false, 'unknown id');

  assert.equal(effectiveModelOf(info('openai'), { model: '  gpt-5 ' }), 'gpt-5');
  assert.equal(effectiveModelOf(info('openai'), { model: '  ' }), 'gpt-5-mini');
  assert.equal(effectiveModelOf(info('azure'), {}), '');

  assert.equal(providerOptionLabel(info('ollama'), {}), 'Ollama (locale) · llama3.2');
  assert.equal(providerOptionLabel(info('openai'), {}), 'OpenAI (ChatGPT) · gpt-5-mini (da configurare)');
  assert.equal(providerOptionLabel(info('azure'), { api_key: 'k' }), 'Azure OpenAI (Microsoft) (da configurare)');
  assert.equal(formatButtonLabel(info('ollama')), 'Formatta con Ollama');
  assert.equal(formatButtonLabel(null), 'Formatta in Markdown');

  const settings = { providers: { groq: { enabled: true }, ollama: { enabled: true }, openai: { enabled: false, api_key: 'k' } } };
  assert.deepEqual([...offeredProviders(CATALOG, settings)].map((i) => i.id), ['ollama', 'groq'], 'catalog order');
});

test('settings: category ids, timeout, default provider, models', () => {
  const ids = assignCategoryIds([
    { id: 'note', label: 'Note', prompt: 'p' },
    { id: '', label: ' Note ', prompt: 'q' },
    { id: '', label: '   ', prompt: 'dropped' },
    { id: '', label: 'Note', prompt: 'r' },
    { id: '', label: 'Perché?', prompt: '' },
    { id: '', label: '!!!', prompt: '' },
    { id: '', label: '!?', prompt: '' },
  ]);
  assert.deepEqual([...ids].map((c) => [c.id, c.label]), [
    ['note', 'Note'], ['note-2', 'Note'], ['note-3', 'Note'], ['perche', 'Perché?'], ['voce', '!!!'], ['voce-2', '!?'],
  ]);
  assert.deepEqual([...assignCategoryIds([{ id: '', label: ' ', prompt: '' }])], []);

  const timeouts = [['5', 10], ['1000', 900], ['', 120], ['45.9', 45], ['  60', 60], ['abc', 120], ['-3', 10], ['900', 900], ['10', 10]];
  for (const [text, want] of timeouts) assert.equal(parseTimeout(text), want, JSON.stringify(text));

  const fallback = [
    [{ active_provider: 'groq', providers: { groq: { enabled: true } } }, 'groq'],
    [{ active_provider: 'groq', providers: { groq: { enabled: false }, ollama: { enabled: true }, openai: { enabled: true } } }, 'openai'],
    [{ active_provider: '', providers: { ollama: { enabled: true } } }, 'ollama'],
    [{ active_provider: 'openai', providers: { openai: { enabled: false } } }, ''],
  ];
  for (const [settings, want] of fallback) assert.equal(fallbackActiveProvider(CATALOG, settings), want);

  assert.deepEqual([...mergeModels(['a', 'b'], ['b', 'c', 'a', 'd'])], ['a', 'b', 'c', 'd']);
  assert.deepEqual([...mergeModels([], undefined)], []);
});
