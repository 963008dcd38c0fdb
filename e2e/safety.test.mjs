// What the page may not do: leave its origin, open windows, load remote images, run inline
// script, or open addresses outside the opener's rules.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchApp } from './testing/app.mjs';
import { startRecordingServer } from './testing/server.mjs';

const REFUSED = 'Indirizzo non consentito: Norvex apre solo indirizzi https e indirizzi http locali (localhost).';

let app;
let remote;
before(async () => {
  remote = await startRecordingServer();
  app = await launchApp();
});
after(async () => {
  await app?.quit();
  await remote?.close();
});

test('the opener refuses mailto, tel, file and remote http, and accepts https and loopback http', async () => {
  for (const url of ['mailto:qualcuno@example.com', 'tel:+390612345678', 'file:///etc/passwd', 'http://example.com/']) {
    assert.deepEqual(await app.runAsync((u) => window.norvex.opener.openUrl(u), url), { rejected: REFUSED }, url);
  }
  for (const url of ['https://example.com/chiavi', 'http://localhost:11434/', 'http://[::1]:8080/x']) {
    assert.equal(await app.runAsync((u) => window.norvex.opener.openUrl(u), url), null, url);
  }
  assert.deepEqual(app.nativeLog().map((c) => c.url),
    ['https://example.com/chiavi', 'http://localhost:11434/', 'http://[::1]:8080/x']);
});

test('navigations and new windows to another origin are refused', async () => {
  await app.run((url) => { location.href = url; }, `${remote.url}/pagina`);
  await sleep(700);
  assert.equal(await app.run((url) => window.open(url), `${remote.url}/finestra`), null);
  await app.run((url) => { const f = document.createElement('iframe'); f.src = url; document.body.append(f); },
    `${remote.url}/riquadro`);
  await sleep(700);
  assert.equal(await app.url(), 'norvex://app/index.html');
  assert.ok(await app.run(() => !!window.norvex), 'still the app page with its bridge');
  assert.deepEqual(remote.requests, []);
});

test('the view shows the page itself and nothing else, whatever the page does', async () => {
  const attempts = [
    ['an address the shell does not serve', () => { location.href = 'norvex://app/nessuna-pagina'; }],
    ['another page file', () => { location.href = 'norvex://app/main.js'; }],
    ["the origin's root", () => { location.href = 'norvex://app/'; }],
    ['the page with a query', () => { location.href = 'norvex://app/index.html?di-nuovo'; }],
    ['a link to the page itself', () => {
      const link = Object.assign(document.createElement('a'), { href: 'index.html', textContent: 'pagina' });
      document.body.append(link);
      link.click();
    }],
    ['a form sent to the page itself', () => {
      const form = Object.assign(document.createElement('form'), { action: 'index.html', method: 'get' });
      document.body.append(form);
      form.submit();
    }],
  ];
  const kept = { url: 'norvex://app/index.html', same: true, text: 'testo non ancora salvato' };
  await app.run((text) => {
    window.__sameDocument = true;
    document.getElementById('inputText').value = text;
  }, kept.text);
  for (const [name, attempt] of attempts) {
    await app.run(attempt);
    await sleep(500);
    const now = {
      url: await app.url(),
      same: await app.run(() => window.__sameDocument === true),
      text: await app.run(() => document.getElementById('inputText')?.value ?? null),
    };
    assert.deepEqual(now, kept, name);
  }
});

test('links with target _blank or Ctrl/Shift go to the opener, not the web view', async () => {
  const before = app.nativeLog().length;
  await app.run((base) => {
    const add = (href, target) => {
      const a = Object.assign(document.createElement('a'), { href, textContent: href });
      if (target) a.target = target;
      document.body.append(a);
      return a;
    };
    add('https://example.com/nuova', '_blank').click();
    add(`${base}/ctrl`).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
    add(`${base}/shift`).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, shiftKey: true }));
    add('mailto:a@example.com', '_blank').click(); // refused by the opener, silently
    add(`${base}/semplice`).click(); // a plain link: the view stays, nothing is opened
  }, remote.url);
  await sleep(700);
  assert.deepEqual(app.nativeLog().slice(before).map((c) => c.url),
    ['https://example.com/nuova', `${remote.url}/ctrl`, `${remote.url}/shift`]);
  assert.equal(await app.url(), 'norvex://app/index.html');
  assert.deepEqual(remote.requests, []);
});

test('the policy blocks remote images, inline script and inline styles, and allows data: images', async () => {
  const result = await app.runAsync(async (base) => {
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('blocked');
      img.src = src;
    });
    const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true;';
    document.body.append(script);
    // Markup that slipped past the sanitiser could restyle the window only through inline styles.
    const styled = document.createElement('div');
    styled.innerHTML = '<style>#openSettings { visibility: hidden }</style><p style="visibility: hidden">x</p>';
    document.body.append(styled);
    const hidden = [document.getElementById('openSettings'), styled.querySelector('p')]
      .map((node) => getComputedStyle(node).visibility === 'hidden');
    styled.remove();
    const page = await fetch('norvex://app/index.html');
    const missing = await fetch('norvex://app/nessuno.html');
    return {
      remote: await load(`${base}/immagine.png`),
      data: await load(pixel),
      inline: window.inlineRan === true,
      inlineStyles: hidden,
      csp: page.headers.get('content-security-policy'),
      type: page.headers.get('content-type'),
      missing: missing.status,
    };
  }, remote.url);
  assert.deepEqual(result, {
    remote: 'blocked', data: 'loaded', inline: false, inlineStyles: [false, false],
    csp: "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src ipc: norvex://app",
    type: 'text/html; charset=utf-8',
    missing: 404,
  });
  assert.deepEqual(remote.requests, []);
});
