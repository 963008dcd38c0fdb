// The settings dialog in the real window, with the scripted provider behind "Carica modelli".
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  KEY, click, isHidden, pressKeys, quitFully, startApp, startProviderServer, type, until,
} from './page-support.mjs';

const settingsFile = (app) => readFileSync(join(app.dataDir, 'settings.json'), 'utf8');
const text = (app, selector) => app.run((s) => document.querySelector(s)?.textContent ?? null, selector);

describe('the settings dialog', () => {
  let app;
  let server;

  before(async () => {
    server = await startProviderServer();
    server.add({ id: 'models', models: { dialect: 'openai', ids: ['gpt-5', 'o3-mini', 'text-embedding-3-small', 'gpt-5'] } });
    server.add({
      id: 'refused', status: 401,
      body: { error: { message: 'Incorrect API key provided', type: 'invalid_request_error' } },
    });
    app = await startApp();
  });

  after(async () => {
    if (app) await quitFully(app);
    await server?.close();
  });

  test('a typed key switches the service on and makes it the default; models load and errors show', async () => {
    await click(app, '#openSettings');
    assert.equal(await isHidden(app, 'settingsOverlay'), false);
    assert.equal(await text(app, '#providerList li.sel .p-name'), 'OpenAI (ChatGPT)');
    assert.equal(await app.run(() => document.getElementById('pEnabled').checked), false);
    assert.equal(await text(app, '#pDefault'), 'Usa come predefinita');

    await type(app, '#pKey', '  sk-prova  ');
    assert.equal(await app.run(() => document.getElementById('pEnabled').checked), true);
    assert.equal(await text(app, '#providerList li.sel .star'), '★');
    assert.equal(await app.run(() => document.querySelector('#providerList li.sel .dot').className), 'dot on');
    assert.equal(await text(app, '#pDefault'), '★ AI predefinita');
    assert.equal(await app.run(() => document.getElementById('pDefault').disabled), true);

    await type(app, '#pBase', server.base('refused'));
    await click(app, '#pLoadModels');
    const refused = await until(() => app.run(() => {
      const line = document.getElementById('pTest');
      return line.className === 'test-result err' ? line.textContent : null;
    }), { what: 'the refusal' });
    assert.match(refused, /^✕ .+/);

    await app.run(() => { document.getElementById('pBase').value = ''; });
    await type(app, '#pBase', server.base('models'));
    await click(app, '#pLoadModels');
    const ok = await until(() => app.run(() => {
      const line = document.getElementById('pTest');
      return line.className === 'test-result ok' ? line.textContent : null;
    }), { what: 'the model list' });
    assert.equal(ok, '✓ Connessione riuscita: 2 modelli disponibili. Clicca nel campo Modello per sceglierne uno.');
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('#pModelList option')].map((o) => o.value)),
      ['gpt-5', 'gpt-5-mini', 'gpt-5-nano', 'o3-mini']);
    const listing = server.requests('models')[0];
    assert.deepEqual(listing.headers.find(([k]) => k.toLowerCase() === 'authorization'), ['Authorization', 'Bearer sk-prova']);

    // The backdrop never closes this dialog.
    await app.run(() => {
      const overlay = document.getElementById('settingsOverlay');
      overlay.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      overlay.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    });
    assert.equal(await isHidden(app, 'settingsOverlay'), false);
  });

  test('saving stores the key in the credential store, not in the file, and the main screen follows', async () => {
    await click(app, '#settingsOverlay .stab[data-tab="tabGeneral"]');
    await app.run(() => { document.getElementById('timeoutSecs').value = ''; });
    await type(app, '#timeoutSecs', '5');
    await click(app, '#saveSettings');
    await until(() => isHidden(app, 'settingsOverlay'), { what: 'the dialog to close' });
    assert.equal(await text(app, '#toast'), 'Impostazioni salvate.');

    const stored = JSON.parse(settingsFile(app));
    assert.equal(stored.providers.openai.api_key, '');
    assert.equal(stored.providers.openai.enabled, true);
    assert.equal(stored.providers.openai.base_url, server.base('models'));
    assert.equal(stored.active_provider, 'openai');
    assert.equal(stored.timeout_secs, 10);
    assert.equal(Object.keys(stored.providers).length, 12, 'a configuration for every catalog service');
    assert.ok(!('_models' in stored.providers.openai));
    assert.ok(!settingsFile(app).includes('sk-prova'));
    assert.equal((await app.invoke('load_settings')).providers.openai.api_key, 'sk-prova');

    assert.equal(await app.run(() => document.getElementById('provider').value), 'openai');
    assert.equal(await text(app, '#formatLabel'), 'Formatta con OpenAI');
    assert.equal(await isHidden(app, 'noProviderHint'), true);
  });

  test('"Annulla", the close icon and Escape leave everything as stored', async () => {
    const before = settingsFile(app);
    const categoriesBefore = readFileSync(join(app.dataDir, 'categories.json'), 'utf8');
    for (const close of ['annulla', 'icon', 'escape']) {
      await pressKeys(app, KEY.control + ',');
      assert.equal(await isHidden(app, 'settingsOverlay'), false);
      await click(app, '#providerList li:nth-child(2)');
      await type(app, '#pKey', 'chiave-da-buttare');
      await click(app, '#settingsOverlay .stab[data-tab="tabCategories"]');
      await click(app, '#categoriesList .category-card:first-child .cat-remove');
      if (close === 'annulla') await click(app, '#settingsOverlay .modal-foot [data-close]');
      else if (close === 'icon') await click(app, '#settingsOverlay .modal-head [data-close]');
      else await pressKeys(app, KEY.escape, '#addCategory');
      assert.equal(await isHidden(app, 'settingsOverlay'), true, close);
    }
    assert.equal(settingsFile(app), before);
    assert.equal(readFileSync(join(app.dataDir, 'categories.json'), 'utf8'), categoriesBefore);
    await click(app, '#openSettings');
    await click(app, '#providerList li:nth-child(2)');
    assert.equal(await app.run(() => document.getElementById('pKey').value), '');
    assert.equal(await app.run(() => document.querySelectorAll('#categoriesList .category-card').length), 8);
  });

  test('new categories get ids from their labels', async () => {
    await click(app, '#settingsOverlay .stab[data-tab="tabCategories"]');
    for (const label of ['Perché?', 'Perché?']) {
      await click(app, '#addCategory');
      await type(app, '#categoriesList .category-card:last-child .cat-label', label);
    }
    await click(app, '#addCategory');
    await click(app, '#saveSettings');
    await until(() => isHidden(app, 'settingsOverlay'), { what: 'the dialog to close' });
    const stored = JSON.parse(readFileSync(join(app.dataDir, 'categories.json'), 'utf8'));
    assert.deepEqual(stored.slice(8).map((c) => [c.id, c.label]),
      [['perche', 'Perché?'], ['perche-2', 'Perché?'], ['nuova-categoria', 'Nuova categoria']]);
    assert.equal(await app.run(() => document.getElementById('category').options.length), 11);
  });
});
