// The result taken elsewhere, in the real window: the formatted copy as the X clipboard serves it
// to other programs (read back with xclip), kept after Norvex quits when the desktop runs a
// clipboard manager, and the standalone HTML export.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  KEY, click, quitFully, setOutput, startApp, type, until,
} from './page-support.mjs';

const TAB = '\uE004';

// A reply with what people paste elsewhere: headings, emphasis, a list, a table, a link, code, and
// two images, one remote (never loaded: its alternative text stands in) and one inside the text.
const DOT = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const REPLY = [
  '# Relazione Q3 — Vendite',
  '',
  'Un riepilogo **importante** con un [collegamento](https://example.org/guida).',
  '',
  '- primo punto',
  '- secondo punto',
  '',
  '| Regione | Totale |',
  '| --- | ---: |',
  '| Nord | 1.200 € |',
  '',
  '```js',
  'const totale = nord + sud;',
  '```',
  '',
  '![Grafico remoto](https://images.example.org/grafico.png) ![punto](' + DOT + ')',
].join('\n');

// The elements of the pasted document, in order, as a word processor's HTML parser finds them.
const EXPECTED_ELEMENTS = [
  'h1', 'p', 'strong', 'a', 'ul', 'li', 'li', 'table', 'thead', 'tr', 'th', 'th', 'tbody', 'tr', 'td', 'td',
  'pre', 'code', 'p', 'img',
];

const toastText = (app) => app.run(() => document.getElementById('toast').textContent);

function xclip(...args) {
  return execFileSync('xclip', ['-selection', 'clipboard', '-o', ...args], { timeout: 10000 }).toString('utf8');
}

async function copyFormatted(app) {
  await click(app, '#copyFormatted');
  await until(async () => (await toastText(app)) === 'Documento formattato copiato negli appunti.', { what: 'the copy toast' });
}

// What WebKit's own HTML parser makes of `html`: the elements in order, with what matters of each.
function parsed(app, html) {
  return app.run((source) => {
    const doc = new DOMParser().parseFromString(source, 'text/html');
    const elements = [...doc.body.querySelectorAll('*')];
    return {
      title: doc.title,
      charset: doc.characterSet,
      tags: elements.map((e) => e.localName),
      styled: elements.filter((e) => e.hasAttribute('style')).map((e) => e.localName),
      classOrId: elements.filter((e) => e.hasAttribute('class') || e.hasAttribute('id')).length,
      links: [...doc.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      images: [...doc.querySelectorAll('img')].map((i) => [i.getAttribute('src').slice(0, 22), i.alt]),
      code: doc.querySelector('pre code')?.textContent,
      cell: doc.querySelector('td:last-child')?.textContent,
      text: doc.body.textContent,
      loads: [...doc.querySelectorAll('[src], link, script, iframe, object, embed, video, audio')]
        .map((e) => e.getAttribute('src') || e.localName).filter((s) => !s.startsWith('data:')),
    };
  }, html);
}

describe('the formatted copy', () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    if (app) await quitFully(app);
  });

  test('a real click puts the rendered document on the clipboard as text/html, with the Markdown as text', async () => {
    await click(app, '#copyFormatted');
    assert.equal(await toastText(app), "Non c'è ancora nessun Markdown da copiare.");

    await setOutput(app, `\n${REPLY}\n\n`);
    await copyFormatted(app);
    const targets = xclip('-t', 'TARGETS').split('\n');
    for (const target of ['text/html', 'UTF8_STRING', 'text/plain;charset=utf-8', 'text/plain']) {
      assert.ok(targets.includes(target), target);
    }
    assert.equal(xclip('-t', 'UTF8_STRING'), REPLY);
    // GTK's plain-text types have CR LF line ends, as their convention asks (and bare text/plain
    // is ASCII, with escapes for other characters).
    assert.equal(xclip('-t', 'text/plain;charset=utf-8'), REPLY.replace(/\n/g, '\r\n'));

    const html = xclip('-t', 'text/html');
    assert.ok(html.startsWith('<meta charset="utf-8"><h1 style="'), html.slice(0, 80));
    const doc = await parsed(app, html);
    assert.deepEqual(doc.tags, EXPECTED_ELEMENTS);
    assert.deepEqual(doc.styled, ['h1', 'p', 'ul', 'li', 'li', 'table', 'th', 'th', 'td', 'td', 'pre', 'code', 'p', 'img'],
      'the fixed table styles the blocks; inline emphasis and links keep the reader\'s look');
    assert.equal(doc.classOrId, 0);
    assert.deepEqual(doc.links, ['https://example.org/guida']);
    assert.deepEqual(doc.images, [[DOT.slice(0, 22), 'punto']]);
    assert.match(doc.text, /Grafico remoto/, 'the remote image is its alternative text');
    assert.equal(doc.code, 'const totale = nord + sud;\n');
    assert.equal(doc.cell, '1.200 €');
    assert.doesNotMatch(html, /var\(--|#1597aa|#22b8cb|#14304f|ui-monospace|system-ui|norvex:/i, 'no app colour, font or address');
  });

  test('the Markdown copy is unchanged beside it', async () => {
    await setOutput(app, REPLY);
    await click(app, '#copyOutput');
    await until(async () => (await toastText(app)) === 'Markdown copiato negli appunti.', { what: 'the copy toast' });
    assert.deepEqual(xclip('-t', 'TARGETS').split('\n').filter((t) => t === 'text/html'), []);
    assert.equal(xclip('-t', 'UTF8_STRING'), REPLY);
  });

  test('the new actions are reached with Tab, named in Italian, and work from the keyboard', async () => {
    const focused = () => app.run(() => [document.activeElement.id, document.activeElement.textContent]);
    for (const [from, to, name] of [['#copyForAi', 'copyFormatted', 'Copia formattato'], ['#exportOutput', 'exportHtml', 'Esporta .html']]) {
      await type(app, from, TAB);
      assert.deepEqual(await focused(), [to, name], `Tab after ${from}`);
    }
    await setOutput(app, '# Da tastiera');
    await type(app, '#copyForAi', TAB + KEY.enter);
    await until(async () => (await toastText(app)) === 'Documento formattato copiato negli appunti.', { what: 'the copy toast' });
    assert.match(xclip('-t', 'text/html'), /<h1 style="[^"]+">Da tastiera<\/h1>/);
  });
});

// The X window that owns the CLIPBOARD_MANAGER selection (0: none), asked of the X server itself.
function clipboardManagerOwner() {
  const script = [
    'import ctypes',
    'x = ctypes.CDLL("libX11.so.6")',
    'x.XOpenDisplay.restype = ctypes.c_void_p',
    'x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]',
    'x.XInternAtom.restype = ctypes.c_ulong',
    'x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]',
    'x.XGetSelectionOwner.restype = ctypes.c_ulong',
    'd = x.XOpenDisplay(None)',
    'print(x.XGetSelectionOwner(d, x.XInternAtom(d, b"CLIPBOARD_MANAGER", 0)))',
  ].join('\n');
  return Number(execFileSync('python3', ['-c', script], { timeout: 10000 }).toString().trim());
}

describe('the copy after Norvex quits', () => {
  let manager;
  let managerExited;

  // A clipboard manager, as a desktop runs one: xfsettingsd keeps what an application hands it
  // when it quits (the freedesktop CLIPBOARD_MANAGER protocol). Xvfb alone has none, and then
  // the clipboard's content goes with the application that owned it.
  before(async () => {
    manager = spawn('xfsettingsd', ['--disable-wm-check'], { stdio: 'ignore', env: { ...process.env, NO_AT_BRIDGE: '1' } });
    managerExited = new Promise((resolve) => manager.on('exit', resolve));
    // GTK hands the clipboard over at quit only if the CLIPBOARD_MANAGER selection has an owner
    // then; the manager takes it some time after it has started.
    await until(() => clipboardManagerOwner() !== 0, { timeout: 20000, what: 'the clipboard manager' });
  });

  after(async () => {
    manager?.kill('SIGTERM');
    await managerExited;
  });

  test('both targets can still be pasted', async () => {
    const app = await startApp();
    try {
      await setOutput(app, REPLY);
      await copyFormatted(app);
    } finally {
      await quitFully(app);
    }
    const targets = xclip('-t', 'TARGETS').split('\n');
    assert.ok(targets.includes('text/html'), targets.join(' '));
    assert.ok(xclip('-t', 'text/html').startsWith('<meta charset="utf-8"><h1 style="'));
    assert.equal(xclip('-t', 'UTF8_STRING'), REPLY);
  });
});

describe('the HTML export', () => {
  let app;
  let out;

  before(async () => {
    out = mkdtempSync(join(tmpdir(), 'norvex-html-'));
    app = await startApp({ env: { NORVEX_TEST_SAVE_PATH: join(out, 'scelto.html') } });
  });

  after(async () => {
    if (app) await quitFully(app);
    rmSync(out, { recursive: true, force: true });
  });

  test('a standalone UTF-8 page titled by the first heading, through the save chooser', async () => {
    await click(app, '#exportHtml');
    assert.equal(await toastText(app), "Non c'è ancora nessun Markdown da esportare.");

    await setOutput(app, `Premessa\n\n${REPLY.replace('# Relazione Q3 — Vendite', '# Relazione \\<Q3\\> & "Vendite"')}`);
    await click(app, '#exportHtml');
    await until(async () => (await toastText(app)) === 'Esportazione completata.', { what: 'the export toast' });
    const save = app.nativeLog().filter((c) => c.service === 'dialog.save');
    assert.deepEqual(save.map((c) => [c.defaultPath, c.filters]),
      [['relazione-q3-vendite.html', [{ name: 'HTML', extensions: ['html'] }]]]);

    const file = readFileSync(join(out, 'scelto.html'), 'utf8');
    assert.match(file, /^<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n/);
    assert.match(file, /<title>Relazione &lt;Q3&gt; &amp; &quot;Vendite&quot;<\/title>/);
    assert.match(file, /<style>[^<]*@media print \{[^<]*<\/style>/);
    assert.doesNotMatch(file, /<script|<link|@import|url\(|\bsrc="(?!data:)|norvex:/i, 'nothing loaded from elsewhere');
    const doc = await parsed(app, file);
    assert.equal(doc.title, 'Relazione <Q3> & "Vendite"');
    assert.equal(doc.charset, 'UTF-8');
    assert.deepEqual(doc.tags, ['article', 'p', ...EXPECTED_ELEMENTS]);
    assert.deepEqual(doc.styled, [], 'the page is styled by its own style sheet');
    assert.deepEqual(doc.loads, []);
    assert.deepEqual(doc.links, ['https://example.org/guida']);
  });

  test('without a level-one heading the page is titled Norvex and the file norvex.html', async () => {
    await setOutput(app, '## Solo una sezione\n\ntesto');
    await click(app, '#exportHtml');
    await until(async () => app.nativeLog().filter((c) => c.service === 'dialog.save').length === 2, { what: 'the second export' });
    assert.equal(app.nativeLog().filter((c) => c.service === 'dialog.save')[1].defaultPath, 'norvex.html');
    await until(() => /<title>Norvex<\/title>/.test(readFileSync(join(out, 'scelto.html'), 'utf8')), { what: 'the new file' });
  });

  test('a long reply is rendered by the worker into the same page as the whole text rendered at once', async () => {
    // Over the length the worker takes, with a link whose definition is at the far end.
    const long = ['Vedi [la guida][g].', '',
      ...Array.from({ length: 1000 }, (_, i) => `## Sezione ${i}\n\nUn paragrafo **${i}** con \`codice\`.\n\n- voce\n`),
      '[g]: https://example.org/guida'].join('\n');
    await setOutput(app, long);
    await app.run(() => {
      document.getElementById('toast').textContent = '';
      window.__workerTexts = [];
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message, ...rest) {
        window.__workerTexts.push(message.text.length);
        return post.call(this, message, ...rest);
      };
    });
    await click(app, '#exportHtml');
    await until(async () => (await toastText(app)) === 'Esportazione completata.', { what: 'the long export' });
    assert.deepEqual(await app.run(() => window.__workerTexts), [long.length]);
    const whole = await app.run((text) => {
      const template = document.createElement('template');
      template.innerHTML = window.__norvexPage.renderMarkdown(text);
      return [...template.content.querySelectorAll('*')].map((e) => e.localName);
    }, long);
    const doc = await parsed(app, readFileSync(join(out, 'scelto.html'), 'utf8'));
    assert.deepEqual(doc.tags, ['article', ...whole]);
    assert.equal(doc.links[0], 'https://example.org/guida');
    assert.match(doc.text, /Sezione 999/);
  });
});
