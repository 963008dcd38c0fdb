// Helpers for the provider engine's integration tests: the scripted provider server in this
// process, a bridge whose settings point services at it, and format_text runs with their events.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Bridge } from '../../cli/testing/bridge.mjs';

export { startProviderServer, streams, modelList, geminiJson } from '../../../../scripts/provider-server.mjs';

// The engine's bridges see no proxy of the machine running the tests, and no credential store:
// keys come only from the settings file, so keys that other suites (or the user) keep in the
// keyring never change what these tests send.
const ENGINE_ENV = {
  http_proxy: '', https_proxy: '', HTTP_PROXY: '', HTTPS_PROXY: '', ALL_PROXY: '', all_proxy: '',
  DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/norvex-tests-without-a-bus',
};

export function engineBridge(env = {}) {
  return new Bridge({ env: { ...ENGINE_ENV, ...env } });
}

// A bridge whose settings.json holds the given providers (keys written in the file are used as
// they are) and a timeout of `timeout_secs` (10 by default, the shortest a run accepts).
export function bridgeWith(providers = {}, { timeout_secs = 10, env = {} } = {}) {
  const bridge = engineBridge(env);
  writeSettings(bridge, { providers, timeout_secs });
  return bridge;
}

export function writeSettings(bridge, settings) {
  mkdirSync(bridge.dataDir, { recursive: true });
  writeFileSync(join(bridge.dataDir, 'settings.json'), JSON.stringify(settings));
}

let nextRequest = 1;

// Starts one format_text run; resolves with {ok} or {error} and the run's events in order.
export async function format(bridge, providerId, { system = 'Sistema', user = 'Testo', requestId } = {}) {
  const channel = bridge.channel();
  const id = requestId ?? `run-${nextRequest++}`;
  const reply = await bridge.request('format_text', {
    requestId: id, providerId, systemPrompt: system, userText: user, onEvent: channel,
  });
  return { ...reply, events: bridge.eventsOf(channel) };
}

// Starts a run without waiting for it: {requestId, channel, done}.
export function startFormat(bridge, providerId, { system = 'Sistema', user = 'Testo' } = {}) {
  const channel = bridge.channel();
  const requestId = `run-${nextRequest++}`;
  const done = bridge.request('format_text', {
    requestId, providerId, systemPrompt: system, userText: user, onEvent: channel,
  }).then((reply) => ({ ...reply, events: bridge.eventsOf(channel) }));
  return { requestId, channel, done };
}

// Resolves once the scripted server has received `count` requests for the scenario.
export async function waitForRequests(server, id, count = 1, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  while (server.requests(id).length < count) {
    if (Date.now() > until) throw new Error(`no request reached scenario ${id}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return server.requests(id);
}

// The texts of the delta events, and the messages of the warning events.
export function deltas(events) {
  return events.filter((e) => e.type === 'delta').map((e) => e.text);
}

export function warnings(events) {
  return events.filter((e) => e.type === 'warning').map((e) => e.message);
}
