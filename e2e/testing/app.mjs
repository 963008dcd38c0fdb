// Drives the real Norvex window from Node tests through WebKitWebDriver.
//
//   import { launchApp } from '../testing/app.mjs';   // or './testing/app.mjs' from e2e/
//   const app = await launchApp();                     // fresh HOME, window open, page loaded
//   const info = await app.invoke('get_app_info');     // a command through the real bridge
//   await app.click('#openSettings');                  // CSS selectors, or elements from find()
//   await app.type('#inputText', 'testo');
//   const title = await app.run(() => document.title); // a function run in the page
//   await app.screenshot('/tmp/shot.png');
//   await app.quit();                                  // ends app and driver, removes the HOME
//
// Each launchApp() starts its own WebKitWebDriver on a free loopback port with HOME set to a
// fresh temporary folder (app.home; app.dataDir is the data folder inside it), and the driver
// starts build/norvex-automation (or $NORVEX_APP). Options: { home, env } — env adds variables,
// such as the test hooks of norvex-automation:
//   NORVEX_TEST_NATIVE_LOG=<file>  dialogs and the opener show/launch nothing and append one JSON
//                                  line per call to <file> (read it with app.nativeLog());
//   NORVEX_TEST_ASK=no             questions and confirm() answer "no" (default "yes");
//   NORVEX_TEST_SAVE_PATH=<path>   the save chooser returns <path> (unset: cancelled, null).
// launchApp() passes NORVEX_TEST_NATIVE_LOG by default, so no test opens a real dialog or browser.
// Needs DISPLAY and a session bus (scripts/test-session.sh provides both). Norvex is a single
// instance per session bus: run one app at a time.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

// The version the program reports, as package.json carries it (packaging_version checks that
// file against the CMake project version the program is built with).
export const VERSION = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version;

export const APP =
  process.env.NORVEX_APP ?? new URL('../../build/norvex-automation', import.meta.url).pathname;

// W3C WebDriver's key for an element reference.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverError extends Error {}

class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) {
      const v = reply.value ?? {};
      throw new WebDriverError(`${method} ${path}: ${v.error}: ${v.message}`);
    }
    return reply.value;
  }
}

async function waitFor(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

class App {
  constructor(driver, session, home, ownsHome, nativeLogPath) {
    this.driver = driver;
    this.session = session;
    this.home = home;
    this.ownsHome = ownsHome;
    this.nativeLogPath = nativeLogPath;
  }

  get dataDir() {
    return join(this.home, '.local', 'share', 'com.quendry.norvex');
  }

  // The app's process id (the driver's child).
  get pid() {
    const children = readFileSync(`/proc/${this.driver.pid}/task/${this.driver.pid}/children`, 'utf8');
    return Number(children.trim().split(/\s+/)[0]);
  }

  // The X window id of the app's window.
  windowId() {
    const out = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(this.pid), '--name', '^Norvex$']);
    return out.toString().trim().split('\n')[0];
  }

  // {width, height} of the X window.
  windowSize(id = this.windowId()) {
    const info = execFileSync('xwininfo', ['-id', id]).toString();
    return { width: Number(/Width: (\d+)/.exec(info)[1]), height: Number(/Height: (\d+)/.exec(info)[1]) };
  }

  url() {
    return this.session.request('GET', '/url');
  }

  // Runs fn(...args) in the page (synchronously) and returns its JSON-able result.
  run(fn, ...args) {
    return this.session.request('POST', '/execute/sync', {
      script: `return (${fn}).apply(null, arguments);`,
      args,
    });
  }

  // Runs an async fn(...args) in the page and returns what its promise resolves to; a rejection
  // comes back as {rejected: <value>}.
  runAsync(fn, ...args) {
    return this.session.request('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
          .then((value) => done({ value }), (rejected) => done({ rejected: String(rejected) }));`,
      args,
    }).then((r) => ('rejected' in r ? { rejected: r.rejected } : r.value));
  }

  // A command through the page's bridge: resolves with its result, rejects with the core's string.
  async invoke(command, args) {
    const r = await this.session.request('POST', '/execute/async', {
      script: `const done = arguments[2];
        window.norvex.invoke(arguments[0], arguments[1] ?? undefined)
          .then((ok) => done({ ok }), (error) => done({ error }));`,
      args: [command, args ?? null],
    });
    if ('error' in r) throw Object.assign(new Error(String(r.error)), { reply: r.error });
    return r.ok;
  }

  // An element is returned as { element: <WebDriver reference> }.
  async find(selector) {
    const v = await this.session.request('POST', '/element', { using: 'css selector', value: selector });
    return { element: v[ELEMENT] };
  }

  async findAll(selector) {
    const list = await this.session.request('POST', '/elements', { using: 'css selector', value: selector });
    return list.map((v) => ({ element: v[ELEMENT] }));
  }

  // Waits until the selector matches an element, and returns it.
  waitFor(selector, options) {
    return waitFor(async () => (await this.findAll(selector))[0], { what: selector, ...options });
  }

  // The WebDriver reference of a target: a CSS selector or an element from find().
  async element(target) {
    return (typeof target === 'string' ? await this.find(target) : target).element;
  }

  async click(target) {
    await this.session.request('POST', `/element/${await this.element(target)}/click`, {});
  }

  async type(target, text) {
    await this.session.request('POST', `/element/${await this.element(target)}/value`, { text });
  }

  async clear(target) {
    await this.session.request('POST', `/element/${await this.element(target)}/clear`, {});
  }

  async text(target) {
    return this.session.request('GET', `/element/${await this.element(target)}/text`);
  }

  // Runs a script's whole source in the page: a library a test brings, such as axe-core.
  async inject(source) {
    await this.session.request('POST', '/execute/sync', { script: `${source}\n;return null;`, args: [] });
  }

  // Presses keys through WebDriver's key input alone, no pointer: each item is a key (a character,
  // or one of page-support's KEY) or an array of keys held down together (a chord), e.g.
  // app.press(KEY.tab, [KEY.control, 'h'], ...'testo').
  async press(...items) {
    const actions = [];
    for (const item of items) {
      const chord = Array.isArray(item) ? item : [item];
      for (const key of chord) actions.push({ type: 'keyDown', value: key });
      for (const key of [...chord].reverse()) actions.push({ type: 'keyUp', value: key });
    }
    await this.session.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async screenshot(path) {
    const png = await this.session.request('GET', '/screenshot');
    writeFileSync(path, Buffer.from(png, 'base64'));
  }

  // The calls the native services recorded instead of showing a dialog or opening a browser.
  nativeLog() {
    if (!this.nativeLogPath || !existsSync(this.nativeLogPath)) return [];
    return readFileSync(this.nativeLogPath, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  // Ends the session (which closes the window and so the app), the driver, and the app should it
  // still run; then removes the HOME it made.
  async quit() {
    let pid = null;
    try {
      pid = this.pid;
      await this.session.request('DELETE', '');
    } catch {
      // the app may be gone already
    }
    for (let waited = 0; pid && existsSync(`/proc/${pid}`) && waited < 5000; waited += 50) await sleep(50);
    if (pid && existsSync(`/proc/${pid}`)) process.kill(pid, 'SIGKILL');
    this.driver.kill('SIGTERM');
    await this.driver.exited;
    if (this.ownsHome) rmSync(this.home, { recursive: true, force: true });
  }
}

function startDriver(port, env) {
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (d) => { child.stderrText += d; });
  child.exited = new Promise((resolve) => child.on('exit', resolve));
  return child;
}

export async function launchApp(options = {}) {
  const ownsHome = !options.home;
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'norvex-e2e-'));
  const nativeLogPath = join(home, 'native-calls.jsonl');
  const env = { ...process.env, HOME: home, NORVEX_TEST_NATIVE_LOG: nativeLogPath, ...(options.env ?? {}) };
  delete env.XDG_DATA_HOME;
  if (options.env?.XDG_DATA_HOME) env.XDG_DATA_HOME = options.env.XDG_DATA_HOME;
  const port = await freePort();
  const driver = startDriver(port, env);
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(async () => {
      try {
        return (await fetch(`${base}/status`)).ok;
      } catch {
        return false;
      }
    }, { what: 'WebKitWebDriver', timeout: 30000 });
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: options.binary ?? APP, args: [] } } },
      }),
    });
    const reply = await response.json();
    if (!response.ok) throw new WebDriverError(`new session: ${reply.value?.message}\n${driver.stderrText}`);
    const app = new App(driver, new Session(base, reply.value.sessionId), home, ownsHome, nativeLogPath);
    // The page is ready once its bridge object exists and the document has loaded.
    await waitFor(() => app.run(() => document.readyState === 'complete' && !!window.norvex), { what: 'the page', timeout: 30000 });
    return app;
  } catch (error) {
    driver.kill('SIGTERM');
    if (ownsHome) rmSync(home, { recursive: true, force: true });
    throw error;
  }
}

// A process's memory in MiB, from /proc/PID/smaps_rollup: pss, its private memory plus its share
// of what it shares with others, and anon, the part of it that is not pages of files. The file
// pages (libraries mostly) move when other programs on the machine map the same files; what the
// process allocated (its heap, stacks, JavaScript heap and shared buffers) is in anon alone.
export function processMemory(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
  return { pss: kib('Pss') / 1024, anon: (kib('Pss_Anon') + kib('Pss_Shmem')) / 1024 };
}
