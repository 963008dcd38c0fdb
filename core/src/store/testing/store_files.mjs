// Helpers for the store's integration tests: the data files of a bridge's home, the predecessor's
// folder beside them, and the real keyring through secret-tool.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const DEFAULT_CONTEXT =
  'Desidero realizzare il progetto descritto nella seguente documentazione formattata. ' +
  'Analizza le specifiche ed esegui la richiesta:';

export const DEFAULT_SETTINGS = {
  providers: {},
  active_provider: '',
  timeout_secs: 120,
  strict_markdown: true,
  copy_context_enabled: true,
  copy_context_text: DEFAULT_CONTEXT,
  last_category: '',
  imported_legacy: false,
};

export function predecessorDir(home) {
  return join(home, '.local', 'share', 'com.quendry.corvello');
}

export function writeData(dir, file, content) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, file), typeof content === 'string' ? content : JSON.stringify(content));
}

export function readText(dir, file) {
  return readFileSync(join(dir, file), 'utf8');
}

export function readData(dir, file) {
  return JSON.parse(readText(dir, file));
}

// Files kept aside because they were not valid documents when they were replaced.
export function keptAside(dir, file) {
  return readdirSync(dir).filter((name) => name.startsWith(`${file}.invalid-`));
}

// The key the keyring holds for a provider id, or null.
export function keyringLookup(providerId) {
  try {
    return execFileSync('secret-tool', ['lookup', 'provider', providerId], { encoding: 'utf8' });
  } catch {
    return null;
  }
}

export const haveKeyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

// Removes the keyring entry of a provider id, whoever stored it.
export function keyringClear(providerId) {
  try {
    execFileSync('secret-tool', ['clear', 'provider', providerId]);
  } catch {
    // nothing stored, or no keyring: nothing to clear
  }
}
