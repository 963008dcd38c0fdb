// The whole road a Corvello user walks with the installed Norvex: install, first start with the
// predecessor's folder, a service configured in the settings dialog, a formatting run with a
// category and two standard phrases, the history, an export, and a restart that finds it all.
//
// The build folder is installed into a temporary prefix as a user would install it, plus the
// automation-enabled binary beside it (component "automation"), which WebKitWebDriver drives; the
// build folder is the one holding $NORVEX_APP (build/ by default). Like every end-to-end test it
// needs a display and a throw-away session bus with an unlocked keyring (scripts/test-session.sh):
// the API keys go to that keyring.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { APP, VERSION } from './testing/app.mjs';
import {
  click, isHidden, quitFully, startApp, startProviderServer, status, type, until, value,
} from './page-support.mjs';

const APP_ID = 'com.quendry.norvex';
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];
const IMPORT_NOTICE = 'Importati storico, categorie e chiave Gemini dal vecchio Corvello.';
const STRICT_RULES = [
  'Regole di output:',
  '- Restituisci esclusivamente il documento Markdown finale, senza frasi introduttive o conclusive e senza commenti sul lavoro svolto.',
  "- Non racchiudere l'intero documento in un blocco di codice ```markdown.",
  '- Mantieni la lingua del testo originale e non omettere informazioni.',
].join('\n');

// What Corvello left in its own data folder.
const LEGACY_HISTORY = [
  {
    id: 'c-1', created_at: '2025-03-02T09:15:00Z', category: 'Verbale', provider: 'gemini', model: 'gemini-1.5-flash',
    input_text: 'riunione del lunedì con il fornitore', sent_text: '', output_markdown: '# Riunione fornitore\n\n- consegna a marzo',
    title: 'riunione del lunedì con il fornitore',
  },
  {
    id: 'c-2', created_at: '2025-04-11T16:40:00Z', category: 'Verbale', provider: 'gemini', model: 'gemini-1.5-flash',
    input_text: 'budget secondo trimestre', sent_text: 'Contesto\n\nbudget secondo trimestre',
    output_markdown: '# Budget Q2', title: 'budget secondo trimestre',
  },
];
const LEGACY_CATEGORIES = [
  { id: 'verbale', label: 'Verbale', prompt: 'Trasforma gli appunti in un verbale di riunione con decisioni e azioni.' },
  { id: 'lettera', label: 'Lettera', prompt: 'Scrivi una lettera formale.' },
];
const LEGACY_KEY = 'AIza-corvello-0123456789';
const CUSTOM_KEY = 'sk-viaggio-4242';

const read = (dir, file) => JSON.parse(readFileSync(join(dir, file), 'utf8'));
const toastText = (app) => app.run(() => document.getElementById('toast').textContent);
const historyTitles = (app) =>
  app.run(() => [...document.querySelectorAll('#historyList .h-title')].map((n) => n.textContent));

function install(prefix) {
  const build = dirname(APP);
  for (const extra of [[], ['--component', 'automation']]) {
    execFileSync('cmake', ['--install', build, '--prefix', prefix, ...extra], { stdio: 'ignore' });
  }
}

function desktopEntry(prefix) {
  const text = readFileSync(join(prefix, 'share', 'applications', `${APP_ID}.desktop`), 'utf8');
  return Object.fromEntries(text.split('\n').filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
}

function descendants(pid) {
  const children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
  return children.flatMap((child) => [child, ...descendants(child)]);
}

function xprop(windowId, property) {
  return execFileSync('xprop', ['-id', windowId, property]).toString();
}

async function openSettings(app) {
  await click(app, '#openSettings');
  await until(async () => !(await isHidden(app, 'settingsOverlay')), { what: 'the settings dialog' });
}

// Selects the provider with this catalog name in the open settings dialog.
async function selectProvider(app, name) {
  const index = await app.run((wanted) => [...document.querySelectorAll('#providerList li .p-name')]
    .findIndex((n) => n.textContent === wanted), name);
  assert.ok(index >= 0, `${name} is in the provider list`);
  await click(app, `#providerList li:nth-child(${index + 1})`);
  await until(() => app.run((wanted) => document.querySelector('#providerDetail h3')?.textContent === wanted, name),
    { what: `the ${name} detail` });
}

describe('the journey of a Corvello user through the installed app', () => {
  let root;
  let prefix;
  let home;
  let exported;
  let server;
  let app;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'norvex-journey-'));
    prefix = join(root, 'prefix');
    home = join(root, 'home');
    exported = join(root, 'esportato.md');
    install(prefix);
    const corvello = join(home, '.local', 'share', 'com.quendry.corvello');
    mkdirSync(corvello, { recursive: true });
    writeFileSync(join(corvello, 'history.json'), JSON.stringify(LEGACY_HISTORY));
    writeFileSync(join(corvello, 'categories.json'), JSON.stringify(LEGACY_CATEGORIES));
    writeFileSync(join(corvello, 'settings.json'),
      JSON.stringify({ gemini_api_key: `  ${LEGACY_KEY}\n`, gemini_timeout_secs: 300, theme: 'dark' }));
    server = await startProviderServer();
    server.add({
      id: 'journey',
      play: 'openai',
      fragments: ['Ecco il verbale:\n\n```markdown\n', '# Verbale cantiere\n\n', '## Decisioni\n\n',
        '- gru montata entro venerdì\n', '- sopralluogo martedì\n', '```\n'],
      pieceDelayMs: 200,
    });
  });

  after(async () => {
    if (app) {
      // The keys went into the session's keyring: take them out again through the app.
      try {
        const settings = await app.invoke('load_settings');
        for (const config of Object.values(settings.providers)) config.api_key = '';
        await app.invoke('save_settings', { settings });
      } finally {
        await quitFully(app);
      }
    }
    await server?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const launch = () => startApp({
    home,
    binary: join(prefix, 'bin', 'norvex-automation'),
    env: {
      NORVEX_TEST_SAVE_PATH: exported,
      XDG_DATA_DIRS: `${join(prefix, 'share')}:${process.env.XDG_DATA_DIRS ?? '/usr/local/share:/usr/share'}`,
    },
  });

  test('the installed tree: the shipped app, its launcher, icons and AppStream data', () => {
    assert.ok(existsSync(join(prefix, 'bin', 'norvex')));
    const entry = desktopEntry(prefix);
    assert.equal(entry.Name, 'Norvex');
    assert.equal(entry.Icon, APP_ID);
    assert.equal(entry.StartupWMClass, APP_ID);
    assert.equal(entry.Categories, 'Office;Utility;TextTools;');
    assert.ok(existsSync(join(prefix, 'bin', entry.Exec)), 'the launcher starts the installed binary');
    for (const size of ICON_SIZES) {
      const png = readFileSync(join(prefix, 'share', 'icons', 'hicolor', `${size}x${size}`, 'apps', `${APP_ID}.png`));
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `the ${size}px icon`);
    }
    assert.ok(existsSync(join(prefix, 'share', 'icons', 'hicolor', 'scalable', 'apps', `${APP_ID}.svg`)));
    const metainfo = readFileSync(join(prefix, 'share', 'metainfo', `${APP_ID}.metainfo.xml`), 'utf8');
    assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${APP_ID}.desktop</launchable>`));
  });

  test('first start imports Corvello, and its window carries the launcher\'s class and icon', async () => {
    app = await launch();
    await until(async () => (await toastText(app)) === IMPORT_NOTICE, { what: 'the import notice' });
    assert.equal(await isHidden(app, 'toast'), false);
    assert.deepEqual(await historyTitles(app), ['budget secondo trimestre', 'riunione del lunedì con il fornitore']);
    const imported = read(app.dataDir, 'history.json');
    assert.equal(imported[0].sent_text, LEGACY_HISTORY[0].input_text, 'an empty sent text becomes the input');
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('#category option')].map((o) => o.textContent)),
      ['Verbale', 'Lettera']);
    // The Gemini key is in the keyring, not in the file; Gemini is the default service.
    const settings = read(app.dataDir, 'settings.json');
    assert.equal(settings.providers.gemini.api_key, '');
    assert.equal(settings.providers.gemini.enabled, true);
    assert.equal(settings.active_provider, 'gemini');
    assert.equal(settings.timeout_secs, 300);
    assert.equal((await app.invoke('load_settings')).providers.gemini.api_key, LEGACY_KEY);

    const window = app.windowId();
    assert.match(xprop(window, 'WM_CLASS'), new RegExp(`= "${APP_ID}",`));
    assert.match(xprop(window, '_NET_WM_ICON'), /Icon \(\d+ x \d+\)/, 'the theme icon from the installed tree');
    // The module that lets the page's web process hand back its free memory, from the installed tree.
    const modules = descendants(app.pid).flatMap((pid) => readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n'))
      .map((line) => /\s(\/\S*norvex-web-process\.so)$/.exec(line)?.[1]).filter(Boolean);
    assert.ok(modules.length > 0, 'a web process of the app maps the module');
    assert.ok(modules.every((path) => path.startsWith(`${prefix}/`)), modules.join(', '));
  });

  test('a service configured in the settings dialog formats a text with a category and two phrases', async () => {
    await openSettings(app);
    await selectProvider(app, 'Personalizzato (OpenAI-compatibile)');
    await click(app, '#pEnabled');
    await type(app, '#pKey', CUSTOM_KEY);
    await type(app, '#pModel', 'scripted-model');
    await type(app, '#pBase', server.base('journey'));
    await click(app, '#pDefault');
    await click(app, '#saveSettings');
    await until(async () => (await toastText(app)) === 'Impostazioni salvate.', { what: 'the settings saved' });
    assert.equal(await isHidden(app, 'settingsOverlay'), true);
    assert.equal(await app.run(() => document.getElementById('formatLabel').textContent), 'Formatta con Personalizzato');
    assert.equal(read(app.dataDir, 'settings.json').providers.custom.api_key, '', 'the key is not written to the file');

    await click(app, '#newPhrasePos [data-position="head"]');
    await type(app, '#newPhraseText', 'Contesto: cantiere.');
    await click(app, '#addPhrase');
    await click(app, '#newPhrasePos [data-position="tail"]');
    await type(app, '#newPhraseText', 'Elenca le azioni.');
    await click(app, '#addPhrase');
    assert.equal(await app.run(() => document.getElementById('phrasesSummary').textContent), '2 attive · 1 in testa · 1 in coda');
    await click(app, '#category option[value="verbale"]');

    await type(app, '#inputText', 'gru entro venerdì, sopralluogo martedì');
    await click(app, '#formatBtn');
    const midway = await until(async () => {
      const text = await app.run(() => document.getElementById('outputStream').textContent);
      return text.includes('# Verbale cantiere') && !text.includes('sopralluogo') ? await status(app) : null;
    }, { what: 'the reply arriving piece by piece' });
    assert.match(midway.text, /^Personalizzato sta scrivendo… \d+ caratteri · \d+s$/);
    const done = await until(async () => {
      const s = await status(app);
      return s.text.startsWith('Completato') ? s : null;
    }, { what: 'the end of the run', timeout: 15000 });
    assert.match(done.text, /^Completato in \d+s con Personalizzato · salvato nello storico\.$/);
    const reply = '# Verbale cantiere\n\n## Decisioni\n\n- gru montata entro venerdì\n- sopralluogo martedì\n';
    assert.equal(await value(app, 'outputText'), reply);

    const [request] = server.requests('journey');
    const header = (name) => request.headers.find(([k]) => k.toLowerCase() === name)?.[1];
    assert.equal(header('authorization'), `Bearer ${CUSTOM_KEY}`);
    assert.equal(header('user-agent'), `Norvex/${VERSION}`);
    const body = JSON.parse(request.body);
    assert.equal(body.model, 'scripted-model');
    assert.deepEqual(body.messages, [
      { role: 'system', content: `${LEGACY_CATEGORIES[0].prompt}\n\n${STRICT_RULES}` },
      { role: 'user', content: 'Contesto: cantiere.\n\ngru entro venerdì, sopralluogo martedì\n\nElenca le azioni.' },
    ]);
  });

  test('the run is in the history, and its entry exports to the chosen file', async () => {
    await click(app, '#toggleHistory');
    await type(app, '#historySearch', 'gru');
    await until(async () => (await historyTitles(app)).length === 1, { what: 'the search' });
    assert.deepEqual(await historyTitles(app), ['gru entro venerdì, sopralluogo martedì']);
    assert.match(await app.run(() => document.querySelector('#historyList .h-meta').textContent), /^Verbale · Personalizzato/);
    await click(app, '#historyList .history-item');
    // The first entry opened waits for the Markdown renderer to load.
    await until(async () => !(await isHidden(app, 'historyDetailOverlay')), { what: 'the entry dialog' });
    await click(app, '#exportSingleEntry');
    await until(async () => (await toastText(app)) === 'Esportazione completata.', { what: 'the export' });
    const save = app.nativeLog().filter((c) => c.service === 'dialog.save');
    assert.equal(save.at(-1).defaultPath, 'gru-entro-venerdi-sopralluogo-martedi.md');
    const text = readFileSync(exported, 'utf8');
    assert.ok(text.startsWith('# gru entro venerdì, sopralluogo martedì\n\n**Categoria:** Verbale  \n'
      + '**AI:** Personalizzato (OpenAI-compatibile) (scripted-model)  \n**Data:** '), text);
    assert.ok(text.endsWith('## Testo inviato\n\nContesto: cantiere.\n\ngru entro venerdì, sopralluogo martedì'
      + '\n\nElenca le azioni.\n\n## Risposta ricevuta\n\n# Verbale cantiere\n\n## Decisioni\n\n'
      + '- gru montata entro venerdì\n- sopralluogo martedì\n'), text);
  });

  test('after a restart everything is as it was left, and nothing is imported again', async () => {
    await quitFully(app);
    app = null;
    app = await launch();
    assert.equal(await app.run(() => window.__norvexPage.store.appInfo.legacy_imported), false);
    assert.notEqual(await toastText(app), IMPORT_NOTICE);
    assert.deepEqual(await historyTitles(app), ['gru entro venerdì, sopralluogo martedì',
      'budget secondo trimestre', 'riunione del lunedì con il fornitore']);
    assert.equal(await value(app, 'category'), 'verbale');
    assert.equal(await value(app, 'provider'), 'custom');
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('#phrasesList .phrase-item:not(.off) .phrase-text')]
      .map((n) => n.value)), ['Contesto: cantiere.', 'Elenca le azioni.']);
    assert.equal(await app.run(() => document.getElementById('phrasesSummary').textContent), '2 attive · 1 in testa · 1 in coda');

    await openSettings(app);
    await selectProvider(app, 'Personalizzato (OpenAI-compatibile)');
    assert.equal(await value(app, 'pKey'), CUSTOM_KEY, 'the key comes back from the keyring');
    assert.equal(await value(app, 'pBase'), server.base('journey'));
    await selectProvider(app, 'Google Gemini');
    assert.equal(await value(app, 'pKey'), LEGACY_KEY);
    await click(app, '#settingsOverlay [data-close]');
  });
});
