// A D-Bus session bus of a test's own, on which GNOME Keyring's Secret Service is started and
// stopped at will. The bus has no service folder, so nothing starts a keyring while none runs: the
// keyring is then away, as when it crashed or has not started yet.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const run = promisify(execFile);

const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

function installed(command) {
  try {
    execFileSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

export const havePrivateKeyring = ['dbus-daemon', 'gnome-keyring-daemon', 'secret-tool', 'gdbus']
  .every(installed);

// Ends a child of ours and waits for it; one that ignores the polite signal is killed.
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill();
  const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
}

export class PrivateKeyring {
  static async start() {
    const keyring = new PrivateKeyring();
    await keyring.startBus();
    return keyring;
  }

  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), 'norvex-keyring-'));
    this.bus = null;
    this.daemon = null;
    this.address = '';
  }

  async startBus() {
    const config = join(this.dir, 'bus.conf');
    writeFileSync(config, BUS_CONFIG);
    this.bus = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1'],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    const [line] = await new Promise((resolve, reject) => {
      createInterface({ input: this.bus.stdout }).once('line', (l) => resolve([l]));
      this.bus.once('exit', () => reject(new Error('dbus-daemon ended before giving its address')));
    });
    this.address = line.trim();
  }

  // The environment of a program that uses this bus (and sees the keyring while it runs).
  get env() {
    return { DBUS_SESSION_BUS_ADDRESS: this.address };
  }

  // Starts the keyring with its login collection unlocked; its files stay between starts.
  async startKeyring() {
    const home = join(this.dir, 'home');
    const runtime = join(this.dir, 'run');
    mkdirSync(home, { recursive: true });
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    const env = { ...process.env, ...this.env, HOME: home, XDG_RUNTIME_DIR: runtime };
    delete env.XDG_DATA_HOME;
    this.daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
      { env, stdio: ['pipe', 'ignore', 'ignore'] });
    this.daemon.stdin.end('norvex-test');
    await run('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets'],
      { env: { ...process.env, ...this.env } });
  }

  // Locks the login collection, as the desktop does by hand or on a screen lock. Nothing then
  // unlocks it but a new start: this bus has no prompter to ask for the password.
  async lock() {
    await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets',
      '--object-path', '/org/freedesktop/secrets', '--method', 'org.freedesktop.Secret.Service.Lock',
      "['/org/freedesktop/secrets/collection/login']"], { env: { ...process.env, ...this.env } });
  }

  async stopKeyring() {
    if (!this.daemon) return;
    const daemon = this.daemon;
    this.daemon = null;
    await stop(daemon);
  }

  // The key stored for a provider id, or null (none, or no keyring).
  async lookup(providerId) {
    try {
      const { stdout } = await run('secret-tool', ['lookup', 'provider', providerId],
        { env: { ...process.env, ...this.env } });
      return stdout;
    } catch {
      return null;
    }
  }

  async close() {
    await this.stopKeyring();
    if (this.bus) await stop(this.bus);
    rmSync(this.dir, { recursive: true, force: true });
  }
}
