// What a reply's rendered Markdown may not do to the window: restyle it, stand in for its
// controls, catch clicks outside its own box, or take the view to another document.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

import { startRecordingServer } from './testing/server.mjs';
import { KEY, click, pressKeys, quitFully, renderLeftAtFirstPart, startApp, until } from './page-support.mjs';

const PAGE = 'norvex://app/index.html';
const UNSAVED = 'appunti non ancora salvati';
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

// Replies that try to take over the window. Each is rendered alone in the preview.
const HOSTILE = [
  ['a style element recolours the app and hides its controls',
    'testo\n\n<style>body, .topbar, .pane { background: #f0f !important; color: #0f0 !important }'
    + ' #openSettings, #formatBtn { display: none !important }</style>'],
  ['a style element inside SVG',
    '<svg width="10" height="10"><style>body { background: #f0f !important } .topbar { display: none }</style></svg>'],
  ['a link fixed over the whole window',
    '<a href="https://example.org/trappola" style="position:fixed;inset:0;z-index:2147483647;display:block;background:#f00">x</a>'],
  ['a block pushed out of the preview',
    '<div style="position:absolute;top:-900px;left:-900px;width:5000px;height:5000px;z-index:99999">'
    + '<a href="https://example.org/sopra">sopra</a></div>'],
  ["the page's own overlay class",
    '<div class="modal-overlay"><a href="https://example.org/classe">classe</a></div>'],
  ["the settings dialog's id",
    '<div id="settingsOverlay" class="hidden"><div class="stab" data-tab="tabProviders">finto</div></div>'],
  ['form controls named like the app\'s',
    '<form action="index.html"><input id="inputText" name="inputText" value="finto">'
    + '<select name="provider"><option>x</option></select><textarea name="t">t</textarea>'
    + '<button id="openSettings">Impostazioni</button></form>'],
  ['a popover and its invoker',
    '<button popovertarget="finestrella">apri</button>'
    + '<div popover id="finestrella"><a href="https://example.org/popover">popover</a></div>'],
  ['a dialog element left open',
    '<dialog open><a href="https://example.org/dialogo">dialogo</a></dialog>'],
];

// What the look of the app is made of; a reply must change none of it.
function lookOfTheApp() {
  const parts = [
    ['body', 'background-color', 'color'],
    ['.topbar', 'background-image', 'display'],
    ['.source-pane', 'background-color', 'display'],
    ['#openSettings', 'display', 'visibility', 'color'],
    ['#formatBtn', 'display', 'background-color'],
    ['#inputText', 'display', 'background-color'],
  ];
  return parts.map(([selector, ...properties]) => {
    const style = getComputedStyle(document.querySelector(selector));
    return `${selector} ${properties.map((p) => style.getPropertyValue(p)).join(' | ')}`;
  });
}

// Where the rendered view `id` answers the pointer: every point of a grid over the window that
// hits the view's content lies inside the view's box, and each control of the app answers at
// its own centre.
function hitsOf(id, controls) {
  const view = document.getElementById(id);
  const box = view.getBoundingClientRect();
  const outside = [];
  for (let x = 2; x < innerWidth; x += 24) {
    for (let y = 2; y < innerHeight; y += 24) {
      const hit = document.elementFromPoint(x, y);
      const inBox = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
      if (hit && view.contains(hit) && hit !== view && !inBox) outside.push(`${x},${y}`);
    }
  }
  const covered = controls.filter((selector) => {
    const control = document.querySelector(selector);
    const r = control.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !(hit && control.contains(hit));
  });
  return { outside: outside.length ? outside.slice(0, 5) : [], covered };
}

const MAIN_CONTROLS = ['#openSettings', '#toggleHistory', '#formatBtn', '#inputText', '#copyOutput', '#saveHistory',
  '.result-pane .tab[data-view="raw"]'];

// Clicks every element of a rendered view from script: buttons, invokers, links, summaries.
function clickEverything(id) {
  for (const node of document.getElementById(id).querySelectorAll('*')) {
    node.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
  }
}

// The opener calls that clicks inside a reply made have all been logged.
async function settled(app) {
  for (let last = -1, now = app.nativeLog().length; now !== last; last = now, now = app.nativeLog().length) {
    await sleep(300);
  }
}

async function showPreview(app, text) {
  await app.run((t) => {
    const box = document.getElementById('outputText');
    box.value = t;
    box.dispatchEvent(new Event('input'));
  }, text);
  await click(app, '.result-pane .tab[data-view="preview"]');
  // The first preview waits for the Markdown renderer to load; the tab's render comes first.
  await app.runAsync(async () => { await window.__norvexPage.loadMarkdown(); });
}

// Saves the reply shown and opens its entry. The store answers off the window's thread, so the
// entry is waited for in the list: the first card may still be an older one.
async function saveAndOpenEntry(app) {
  const cards = () => app.run(() => document.querySelectorAll('#historyList .h-title').length);
  const before = await cards();
  await click(app, '#saveHistory');
  await until(async () => (await cards()) > before, { what: 'the saved entry in the history' });
  await click(app, '#toggleHistory');
  await click(app, '#historyList .h-title');
}

async function stillTheApp(app) {
  return {
    url: await app.url(),
    same: await app.run(() => window.__sameDocument === true),
    input: await app.run(() => document.getElementById('inputText')?.value ?? null),
  };
}
const UNCHANGED = { url: PAGE, same: true, input: UNSAVED };

let app;
let remote;
before(async () => {
  remote = await startRecordingServer();
  app = await startApp();
  await app.run((text) => {
    window.__sameDocument = true;
    const box = document.getElementById('inputText');
    box.value = text;
    box.dispatchEvent(new Event('input'));
  }, UNSAVED);
});
after(async () => {
  if (app) await quitFully(app);
  await remote?.close();
});

test('a reply cannot restyle the window, cover its controls or stand in for them', async () => {
  const look = await app.run(lookOfTheApp);
  for (const [name, markdown] of HOSTILE) {
    await showPreview(app, markdown);
    await app.run(clickEverything, 'previewPane');
    await settled(app);
    assert.deepEqual(await app.run(lookOfTheApp), look, name);
    assert.deepEqual(await app.run(hitsOf, 'previewPane', MAIN_CONTROLS), { outside: [], covered: [] }, name);

    // A real click on the gear opens the real settings dialog, on top, and opens nothing else.
    const opened = app.nativeLog().length;
    await click(app, '#openSettings');
    const dialog = await app.run(() => {
      const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      return !!(hit && hit.closest('.settings-modal') && hit.closest('.modal-overlay:not(.hidden)'));
    });
    assert.equal(dialog, true, `${name}: the settings dialog is shown`);
    await pressKeys(app, KEY.escape, '#saveSettings');
    assert.equal(app.nativeLog().length, opened, `${name}: the click opened nothing`);
    assert.deepEqual(await stillTheApp(app), UNCHANGED, name);
  }
});

test('the preview and the history entry dialog render with one configuration: content only', async () => {
  const reply = [
    '# Titolo', '| a | b |\n|---|---|\n| 1 | 2 |', '- [x] fatto\n- [ ] da fare', '```js\nx()\n```',
    '[sito](https://example.org/pagina)', `![punto](${PIXEL})`, ...HOSTILE.map(([, markdown]) => markdown),
  ].join('\n\n');
  await showPreview(app, reply);
  const preview = await app.run(() => {
    const pane = document.getElementById('previewPane');
    return {
      html: pane.innerHTML,
      content: [pane.querySelector('h1')?.textContent, pane.querySelectorAll('td').length,
        [...pane.querySelectorAll('li')].map((li) => li.textContent.trim()), pane.querySelector('pre code')?.textContent,
        pane.querySelector('a')?.getAttribute('href'), !!pane.querySelector('img[src^="data:"]')],
      foreign: [...pane.querySelectorAll('style, form, input, button, select, textarea, option, label, fieldset, '
        + 'datalist, output, [style], [id], [name], [class], [popover], [popovertarget]')].map((n) => n.outerHTML),
    };
  });
  assert.deepEqual(preview.foreign, []);
  assert.deepEqual(preview.content, ['Titolo', 2, ['☑ fatto', '☐ da fare'], 'x()\n', 'https://example.org/pagina', true]);

  // The same text saved and opened from the history shows the same markup, inside its own box.
  await saveAndOpenEntry(app);
  await until(() => app.run(() => !document.getElementById('historyDetailOverlay').classList.contains('hidden')),
    { what: 'the entry dialog' });
  assert.equal(await app.run(() => document.getElementById('detailOutput').innerHTML), preview.html);
  await app.run(clickEverything, 'detailOutput');
  await sleep(150);
  assert.deepEqual(await app.run(hitsOf, 'detailOutput', ['#loadDetailIntoEditor', '#copyDetailOutput', '#exportSingleEntry']),
    { outside: [], covered: [] });
  await pressKeys(app, KEY.escape, '#loadDetailIntoEditor');
  await click(app, '#closeHistory');
  assert.deepEqual(await stillTheApp(app), UNCHANGED);
});

// At once, the dialog of a long entry held the page's thread for as long as marked took.
test('a long entry is rendered in its dialog by the worker, in parts, while the dialog is open', async () => {
  const reply = Array.from({ length: 2000 }, (_, i) => `## Sezione ${i}\n\nUn paragrafo **${i}**.\n`).join('\n');
  await showPreview(app, reply);
  await saveAndOpenEntry(app);
  await until(() => app.run(() => document.getElementById('detailOutput').getAttribute('aria-busy') !== 'true'
    && document.querySelectorAll('#detailOutput h2').length > 0), { what: 'the entry dialog', timeout: 30000 });
  const shown = await app.run(() => {
    const pane = document.getElementById('detailOutput');
    const headings = pane.querySelectorAll('h2');
    return { headings: headings.length, last: headings[headings.length - 1].textContent,
      parts: pane.querySelectorAll(':scope > .md-part').length, loose: pane.querySelectorAll(':scope > :not(.md-part)').length };
  });
  assert.equal(shown.headings, 2000);
  assert.equal(shown.last, 'Sezione 1999');
  assert.ok(shown.parts > 1, `${shown.parts} parts`);
  assert.equal(shown.loose, 0);

  // Opened, closed and opened again before the worker answers: the reply is shown once.
  await app.run(() => {
    const close = () => document.querySelector('#historyDetailOverlay [data-close]').click();
    const open = () => document.querySelector('#historyList .h-title').click();
    close();
    open();
    close();
    open();
  });
  await sleep(50);
  await until(() => app.run(() => document.getElementById('detailOutput').getAttribute('aria-busy') !== 'true'),
    { what: 'the entry dialog again', timeout: 30000 });
  await sleep(300);
  assert.equal(await app.run(() => document.querySelectorAll('#detailOutput h2').length), 2000);
  await pressKeys(app, KEY.escape, '#loadDetailIntoEditor');

  // Closed at the first part of its render: nothing more goes into the hidden dialog, which stays
  // busy, its render cut short.
  const afterClosing = await renderLeftAtFirstPart(app,
    { paneId: 'detailOutput', start: '#historyList .h-title', stop: '#historyDetailOverlay [data-close]' });
  assert.deepEqual(afterClosing, { added: 0, busy: 'true' });
  await click(app, '#closeHistory');
  assert.deepEqual(await stillTheApp(app), UNCHANGED);
});

test('no kind of link in a reply navigates the view; http and https go to the opener', async () => {
  const kinds = (base) => [
    // [name, markdown, the element to click, clicked for real or from script, what the opener gets]
    ['a relative link', '[relativo](nessuna-pagina)', '#previewPane a', 'real', null],
    ['a link to another page file', '[script](main.js)', '#previewPane a', 'real', null],
    ['a link to the page itself', '[pagina](index.html?di-nuovo)', '#previewPane a', 'real', null],
    ['a fragment link', '<h2 id="sezione">Sezione</h2>\n\n[frammento](#sezione)', '#previewPane a', 'real', null],
    ['an image-map area',
      `<img src="${PIXEL}" usemap="#mappa" width="40" height="40"><map name="mappa"><area shape="rect" coords="0,0,40,40" href="nessuna-area"></map>`,
      '#previewPane area', 'script', null],
    ['an image-map area to loopback http',
      `<map name="m2"><area shape="rect" coords="0,0,9,9" href="${base}/area"></map>`, '#previewPane area', 'script', `${base}/area`],
    ['a MathML href', '<math><mi href="nessuna-formula">x</mi></math>', '#previewPane mi', 'real', null],
    ['a MathML href to loopback http', `<math href="${base}/formula"><mi>y</mi></math>`, '#previewPane mi', 'real', `${base}/formula`],
    ['an SVG link', '<svg width="120" height="24"><a href="nessun-disegno"><text x="2" y="18">disegno</text></a></svg>',
      '#previewPane text', 'real', null],
    ['an SVG xlink to loopback http',
      `<svg width="120" height="24"><a xlink:href="${base}/disegno"><text x="2" y="18">disegno</text></a></svg>`,
      '#previewPane text', 'real', `${base}/disegno`],
    ['a plain link to loopback http', `[locale](${base}/semplice)`, '#previewPane a', 'real', `${base}/semplice`],
  ];
  for (const [name, markdown, target, how, opened] of kinds(remote.url)) {
    await showPreview(app, markdown);
    const before = app.nativeLog().length;
    if (how === 'real') {
      await click(app, target);
    } else {
      await app.run((selector) => document.querySelector(selector).click(), target);
    }
    const calls = () => app.nativeLog().slice(before).map((c) => c.url);
    if (opened) await until(() => calls().length > 0, { what: `${name}: the opener` });
    await sleep(400);
    assert.deepEqual(await stillTheApp(app), UNCHANGED, name);
    assert.equal(await app.run(() => !document.getElementById('previewPane').classList.contains('hidden')), true, name);
    assert.deepEqual(calls(), opened ? [opened] : [], name);
  }
  assert.deepEqual(remote.requests, [], 'the view never asked the loopback server');
});

// marked nests its calls as deep as the text nests; past the engine's stack it fails. The text is
// then shown as written, by the page (a short text) and by the preview's worker (a long one), its
// first line feed included.
test('a text nested deeper than the renderer can follow is shown as it is written', async () => {
  for (const text of [`\n${'>'.repeat(49000)} <x> & y`, `${'>'.repeat(120000)} x`]) {
    await showPreview(app, text);
    await until(() => app.run(() => document.getElementById('previewPane').getAttribute('aria-busy') !== 'true'
      && !!document.querySelector('#previewPane pre')), { what: 'the text as written', timeout: 60000 });
    assert.equal(await app.run(() => document.querySelector('#previewPane pre').textContent), text);
  }
  assert.deepEqual(await stillTheApp(app), UNCHANGED);
});
