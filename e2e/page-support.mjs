// Helpers shared by the page's end-to-end tests: a started app whose page has finished loading,
// a scripted provider wired in as the "custom" service, and polling of page state.
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp } from './testing/app.mjs';
import { startProviderServer } from '../scripts/provider-server.mjs';

export { startProviderServer };

// WebDriver's codes of the keys the tests press.
export const KEY = {
  escape: '\uE00C', enter: '\uE007', control: '\uE009', shift: '\uE008', tab: '\uE004', space: '\uE00D',
  end: '\uE010', home: '\uE011', left: '\uE012', up: '\uE013', right: '\uE014', down: '\uE015',
};

// A target is a CSS selector, or an element found by findAll().
export function findAll(app, selector) {
  return app.findAll(selector);
}

// A real click: WebDriver scrolls to the element and presses the mouse over it.
export function click(app, target) {
  return app.click(target);
}

// Typing into an element (focusing it first), as a user would.
export function type(app, target, text) {
  return app.type(target, text);
}

export async function until(check, { timeout = 10000, interval = 40, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await sleep(interval);
  }
}

// The page has run its start-up and filled the window (the AI choice is filled in the same turn
// as the rest), and norvex-automation has added its test handle.
export function pageLoaded(app) {
  return until(() => app.run(() => !!window.__norvexPage && window.__norvexPage.store.historyLoaded
    && document.getElementById('provider').options.length > 0),
    { what: 'the page start-up' });
}

export async function startApp(options) {
  const app = await launchApp(options);
  await pageLoaded(app);
  return app;
}

// Quits and waits until the app's process is gone: a second instance started before that
// would hand itself over to the first one.
export async function quitFully(app) {
  let pid = null;
  try {
    pid = app.pid;
  } catch {
    // already gone
  }
  await app.quit();
  if (!pid) return;
  const gone = () => !existsSync(`/proc/${pid}`);
  try {
    await until(gone, { timeout: 5000, what: 'the app to exit' });
  } catch {
    // The driver went without closing it: end it by its id.
    process.kill(pid, 'SIGTERM');
    await until(gone, { timeout: 10000, what: 'the app to end' });
  }
}

// The old document is marked, so that its own "complete" is not taken for the new one's; a call
// that lands while the old document unloads is refused by the driver and simply tried again.
export async function reload(app) {
  await app.run(() => {
    window.__reloading = true;
    location.reload();
  });
  await until(async () => {
    try {
      return await app.run(() => !window.__reloading && document.readyState === 'complete');
    } catch (error) {
      if (/unload|no such frame|navigat/i.test(String(error?.message))) return false;
      throw error;
    }
  }, { what: 'the reload' });
  await pageLoaded(app);
}

// Points the "custom" service at scenario `id` of the scripted provider and makes it the one
// offered on the main screen, then reloads the page so it reads the stored settings.
export async function useScriptedProvider(app, server, id, extra = {}) {
  const settings = await app.invoke('load_settings');
  settings.providers.custom = {
    enabled: true, api_key: '', model: 'scripted-model', base_url: server.base(id), api_version: '',
  };
  Object.assign(settings, { active_provider: 'custom' }, extra);
  await app.invoke('save_settings', { settings });
  await reload(app);
}

// Puts `text` in the Markdown box as if typed there (the page hears an input event).
export async function setOutput(app, text) {
  await app.run((t) => {
    const box = document.getElementById('outputText');
    box.value = t;
    box.dispatchEvent(new Event('input'));
  }, text);
}

// A long text's whole render cut short: a click on `start` begins it, and at its first part in the
// element `paneId` a click on `stop` leaves it. Resolves with what the pane took in the 1.5 s
// after: the nodes added, and whether it is still busy (cut short, not finished).
export function renderLeftAtFirstPart(app, { paneId, start, stop }) {
  return app.runAsync(async (id, startSelector, stopSelector) => {
    const pane = document.getElementById(id);
    let left = false;
    let added = 0;
    await new Promise((resolve) => {
      new MutationObserver((records) => {
        const nodes = records.reduce((n, r) => n + r.addedNodes.length, 0);
        if (left) {
          added += nodes;
        } else if (nodes > 0) {
          left = true;
          document.querySelector(stopSelector).click();
          setTimeout(resolve, 1500);
        }
      }).observe(pane, { childList: true });
      document.querySelector(startSelector).click();
    });
    return { added, busy: pane.getAttribute('aria-busy') };
  }, paneId, start, stop);
}

export function status(app) {
  return app.run(() => {
    const line = document.getElementById('statusLine');
    return { text: line.textContent, className: line.className };
  });
}

export function value(app, id) {
  return app.run((elementId) => document.getElementById(elementId).value, id);
}

export function isHidden(app, id) {
  return app.run((elementId) => document.getElementById(elementId).classList.contains('hidden'), id);
}

// Sends keys to an element (focusing it first), as a user typing them.
export function pressKeys(app, keys, selector = '#inputText') {
  return type(app, selector, keys);
}
