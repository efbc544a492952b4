// Drives the real desktop program (build/bin/qor_studio, a local-service build) for end-to-end
// tests: an Xvfb display of its own, fresh XDG data/config/cache folders, and the program's
// automation socket (--automation-socket) to evaluate script in the main window, read its address
// and title, close it as a user does, and observe page loads and every address it would open.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

/** The program under test: $QOR_STUDIO_BIN, else build/bin/qor_studio. */
export function studioBinary(): string {
  return process.env.QOR_STUDIO_BIN ?? join(repoRoot, 'build', 'bin', 'qor_studio');
}

export function studioBinaryExists(): boolean {
  return existsSync(studioBinary());
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// ---------------------------------------------------------------------------------------------
// Display

export interface Display {
  /** The DISPLAY value, ":<n>". */
  name: string;
  stop(): Promise<void>;
}

/** Starts Xvfb on a free display number (Xvfb picks it and reports it through -displayfd). */
export async function startDisplay(): Promise<Display> {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errText = '';
  child.stderr!.setEncoding('utf8').on('data', (d: string) => (errText += d));
  const name = await new Promise<string>((resolveName, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not report a display:\n${errText}`)), 15000);
    (child.stdio[3] as NodeJS.ReadableStream).setEncoding('utf8');
    (child.stdio[3] as NodeJS.ReadableStream).on('data', (d: string) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolveName(`:${out.trim()}`);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}:\n${errText}`));
    });
  });
  return {
    name,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const done = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await Promise.race([done, sleep(5000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    },
  };
}

// ---------------------------------------------------------------------------------------------
// The program

export interface DesktopOptions {
  /** --service-origin=<origin> (a loopback http origin); omitted when not given. */
  serviceOrigin?: string;
  /** Further command-line arguments. */
  args?: string[];
  /** Connect the automation socket (default true). Without it the program is only started. */
  automation?: boolean;
  /** A display to use; by default the launch starts and stops its own Xvfb. */
  display?: Display;
  /** A home for the XDG data/config/cache folders (shared by launches that pass the same one);
   *  by default a fresh temporary folder removed at the end. */
  dataHome?: string;
  /** Milliseconds to wait for the automation socket (default 30000). */
  startTimeoutMs?: number;
  /** Further environment variables of the program (e.g. a proxy for its web engine). */
  env?: NodeJS.ProcessEnv;
}

export interface ProgramExit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface AutomationEvent {
  event: 'load' | 'open' | string;
  url?: string;
  kind?: string;
  target?: string;
}

export interface DesktopApp {
  pid: number;
  display: string;
  /** Resolves when the process has ended. */
  exited: Promise<ProgramExit>;
  /** Standard output and error so far. */
  output(): string;
  /** Every event received so far, in order. */
  events: AutomationEvent[];
  /** Runs `body` as the body of an async function in the main window; resolves with its JSON result. */
  eval<T = unknown>(body: string): Promise<T>;
  url(): Promise<string | null>;
  title(): Promise<string>;
  navigate(url: string): Promise<void>;
  /** Waits for a finished page load whose address satisfies `match`. Events from index `since` of
   *  `events` on count (default 0: earlier loads count too). */
  waitForLoad(match: (url: string) => boolean, timeoutMs?: number, since?: number): Promise<string>;
  /** Waits for an event that satisfies `match`, counting events from index `since` on (default 0). */
  waitForEvent(match: (e: AutomationEvent) => boolean, timeoutMs?: number, since?: number): Promise<AutomationEvent>;
  /** Navigates the main window and waits until that navigation has loaded a page matching `match`. */
  navigateAndWait(url: string, match: (url: string) => boolean, timeoutMs?: number): Promise<string>;
  /** Closes the main window as the user's close button does. */
  close(): Promise<void>;
  /** Ends the process if it still runs, and removes everything the launch created. */
  dispose(): Promise<void>;
}

/** Waits for a process group to end (5 s), kills what is left and waits until none of it runs. */
async function endGroup(pid: number | undefined): Promise<void> {
  if (!pid) return;
  const alive = () => {
    try {
      process.kill(-pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  // The engine's processes end by themselves once the program is gone, after writing out what they
  // hold (local storage among it); only what outlives that is killed.
  for (let i = 0; i < 100 && alive(); i++) await new Promise((r) => setTimeout(r, 50));
  if (!alive()) return;
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    return;
  }
  for (let i = 0; i < 100 && alive(); i++) await new Promise((r) => setTimeout(r, 50));
}

interface SessionBus {
  address: string;
  stop(): Promise<void>;
}

/**
 * A session bus of one launch. Without one, the engine autolaunches a bus through dbus-launch, and that bus
 * and the accessibility services it activates run in sessions of their own and outlive the program and the
 * test. This one runs in a process group of its own, which stop() ends with everything the bus started.
 */
async function startSessionBus(): Promise<SessionBus> {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let errText = '';
  child.stderr!.setEncoding('utf8').on('data', (d: string) => (errText += d));
  const stop = async () => {
    try {
      process.kill(-child.pid!, 'SIGTERM');
    } catch {
      return;
    }
    await endGroup(child.pid);
  };
  try {
    const address = await new Promise<string>((resolveAddress, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error(`dbus-daemon did not report its address:\n${errText}`)), 15000);
      child.stdout!.setEncoding('utf8').on('data', (d: string) => {
        out += d;
        if (out.includes('\n')) {
          clearTimeout(timer);
          resolveAddress(out.split('\n')[0]!.trim());
        }
      });
      child.once('error', (err) => {
        clearTimeout(timer);
        reject(err);
      });
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`dbus-daemon exited with ${code}:\n${errText}`));
      });
    });
    return { address, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

export async function launchDesktop(opts: DesktopOptions = {}): Promise<DesktopApp> {
  const binary = studioBinary();
  if (!existsSync(binary)) throw new Error(`the desktop program is not built: ${binary}`);
  const work = await mkdtemp(join(tmpdir(), 'qor-desktop-'));
  const dataHome = opts.dataHome ?? join(work, 'home');
  const xdg = {
    XDG_DATA_HOME: join(dataHome, 'data'),
    XDG_CONFIG_HOME: join(dataHome, 'config'),
    XDG_CACHE_HOME: join(dataHome, 'cache'),
  };
  for (const dir of Object.values(xdg)) await mkdir(dir, { recursive: true });
  const ownDisplay = opts.display ? null : await startDisplay();
  const display = (opts.display ?? ownDisplay)!;
  const socketPath = join(work, 'automation.sock');
  const automation = opts.automation !== false;

  const args = [...(opts.args ?? [])];
  if (opts.serviceOrigin) args.unshift(`--service-origin=${opts.serviceOrigin}`);
  if (automation) args.push(`--automation-socket=${socketPath}`);

  const bus = await startSessionBus();
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    ...xdg,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    DISPLAY: display.name,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    WAYLAND_DISPLAY: '',
    ...opts.env,
  };
  // A process group of its own, so that the engine's web and network processes end with the program.
  const child: ChildProcess = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let text = '';
  child.stdout!.setEncoding('utf8').on('data', (d: string) => (text += d));
  child.stderr!.setEncoding('utf8').on('data', (d: string) => (text += d));
  const exited = new Promise<ProgramExit>((r) => child.once('exit', (code, signal) => r({ code, signal })));
  let hasExited = false;
  void exited.then(() => (hasExited = true));

  const events: AutomationEvent[] = [];
  const waiters = new Set<() => void>();
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  let nextId = 1;
  let socket: Socket | null = null;

  const dispose = async () => {
    socket?.destroy();
    if (!hasExited) {
      child.kill('SIGKILL');
      await exited;
    }
    await endGroup(child.pid);
    await bus.stop();
    await ownDisplay?.stop();
    await rm(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  };

  if (automation) {
    const deadline = Date.now() + (opts.startTimeoutMs ?? 30000);
    while (!socket) {
      if (hasExited) {
        await dispose();
        throw new Error(`qor_studio exited before its automation socket was ready:\n${text}`);
      }
      if (Date.now() > deadline) {
        await dispose();
        throw new Error(`qor_studio did not open its automation socket in time:\n${text}`);
      }
      if (existsSync(socketPath)) {
        socket = await new Promise<Socket | null>((r) => {
          const s = connect(socketPath);
          s.once('connect', () => r(s));
          s.once('error', () => r(null));
        });
      }
      if (!socket) await sleep(100);
    }
    let buffer = '';
    socket.setEncoding('utf8');
    socket.on('data', (d: string) => {
      buffer += d;
      let nl: number;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        if (!line.trim()) continue;
        const msg = JSON.parse(line);
        if (typeof msg.id === 'number' && pending.has(msg.id)) {
          const p = pending.get(msg.id)!;
          pending.delete(msg.id);
          if (msg.ok) p.resolve(msg.value);
          else p.reject(new Error(String(msg.error)));
        } else if (msg.event) {
          events.push(msg);
          for (const w of [...waiters]) w();
        }
      }
    });
    socket.on('close', () => {
      for (const p of pending.values()) p.reject(new Error(`automation channel closed:\n${text}`));
      pending.clear();
      for (const w of [...waiters]) w();
    });
  }

  const request = (op: string, extra: Record<string, unknown> = {}) =>
    new Promise<unknown>((resolveRequest, reject) => {
      if (!socket || socket.destroyed) return reject(new Error('no automation channel'));
      const id = nextId++;
      pending.set(id, { resolve: resolveRequest, reject });
      socket.write(`${JSON.stringify({ id, op, ...extra })}\n`);
    });

  const waitForEvent = (match: (e: AutomationEvent) => boolean, timeoutMs = 30000, since = 0) =>
    new Promise<AutomationEvent>((resolveEvent, reject) => {
      const check = () => {
        const hit = events.slice(since).find(match);
        if (hit) {
          cleanup();
          resolveEvent(hit);
        } else if (hasExited || !socket || socket.destroyed) {
          cleanup();
          reject(new Error(`the program ended while waiting; events: ${JSON.stringify(events)}\n${text}`));
        }
      };
      const timer = setTimeout(() => {
        cleanup();
        reject(new Error(`timed out waiting for an event; events: ${JSON.stringify(events)}\n${text}`));
      }, timeoutMs);
      const cleanup = () => {
        clearTimeout(timer);
        waiters.delete(check);
      };
      waiters.add(check);
      check();
    });

  return {
    pid: child.pid!,
    display: display.name,
    exited,
    output: () => text,
    events,
    eval: <T>(body: string) => request('eval', { script: body }) as Promise<T>,
    url: () => request('url') as Promise<string | null>,
    title: () => request('title') as Promise<string>,
    navigate: async (url: string) => {
      await request('navigate', { url });
    },
    waitForLoad: async (match, timeoutMs, since) =>
      (await waitForEvent((e) => e.event === 'load' && typeof e.url === 'string' && match(e.url), timeoutMs, since))
        .url!,
    waitForEvent,
    navigateAndWait: async (url, match, timeoutMs) => {
      const since = events.length;
      await request('navigate', { url });
      return (
        await waitForEvent((e) => e.event === 'load' && typeof e.url === 'string' && match(e.url), timeoutMs, since)
      ).url!;
    },
    close: async () => {
      await request('close');
    },
    dispose,
  };
}

/** Runs the program without automation until it exits by itself (or `timeoutMs` passes). */
export async function runToExit(
  opts: DesktopOptions & { timeoutMs?: number } = {},
): Promise<ProgramExit & { output: string; ms: number }> {
  const started = Date.now();
  const app = await launchDesktop({ ...opts, automation: false });
  try {
    const result = await Promise.race([
      app.exited,
      sleep(opts.timeoutMs ?? 20000).then(() => null),
    ]);
    if (!result) throw new Error(`qor_studio did not exit by itself:\n${app.output()}`);
    return { ...result, output: app.output(), ms: Date.now() - started };
  } finally {
    await app.dispose();
  }
}
