// Starts dev-service for one test: a free loopback port, a fresh database in its own temporary
// directory, the demo organisation with a known password. stop() ends the process and deletes its files.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const serviceDir = join(repoRoot, 'dev-service');

export interface ServiceOptions {
  /** Fill the demo organisation (default true). */
  seed?: boolean;
  /** Password of every demo user (default: a fresh random one per service). */
  demoPassword?: string;
  /** Offer the fault-injection control under /api/test/faults/ (default true). */
  testFaults?: boolean;
  /** Directory of the UI build to serve (default: $QOR_E2E_UI_DIST, else the service default ui/dist). */
  uiDist?: string;
  /** Lifetime of access tokens in seconds (default: the service's). */
  accessTtlSeconds?: number;
  /** Further dev-service arguments. */
  args?: string[];
  /** Milliseconds to wait for /api/health/ (default 30000). */
  startTimeoutMs?: number;
}

export interface FaultRule {
  kind: 'delay' | 'status' | 'drop' | 'cut';
  path: string;
  method?: string;
  delay_ms?: number;
  status?: number;
  times?: number;
}

export interface RunningService {
  origin: string;
  port: number;
  demoPassword: string;
  dbPath: string;
  /** Everything the service printed so far (stdout and stderr). */
  output(): string;
  /** Arms a fault (needs testFaults). */
  addFault(rule: FaultRule): Promise<void>;
  clearFaults(): Promise<void>;
  stop(): Promise<void>;
}

function randomPassword(): string {
  return `demo-${Math.random().toString(36).slice(2, 10)}${Date.now().toString(36).slice(-4)}`;
}

async function waitForHealth(origin: string, child: ChildProcess, deadline: number, output: () => string): Promise<void> {
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`dev-service exited with ${child.exitCode}:\n${output()}`);
    try {
      const res = await fetch(`${origin}/api/health/`);
      if (res.status === 200) return;
    } catch {
      /* not listening yet */
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`dev-service did not answer /api/health/ in time:\n${output()}`);
}

export async function startService(opts: ServiceOptions = {}): Promise<RunningService> {
  const dir = await mkdtemp(join(tmpdir(), 'qor-dev-service-'));
  const dbPath = join(dir, 'service.sqlite');
  const demoPassword = opts.demoPassword ?? randomPassword();
  const args = ['--import', 'tsx', join(serviceDir, 'src', 'main.ts'), '--port', '0', '--db', dbPath];
  if (opts.seed !== false) args.push('--seed', 'demo', '--demo-password', demoPassword);
  if (opts.testFaults !== false) args.push('--test-faults');
  const uiDist = opts.uiDist ?? process.env.QOR_E2E_UI_DIST;
  if (uiDist) args.push('--ui-dist', resolve(uiDist));
  if (opts.accessTtlSeconds) args.push('--access-ttl', String(opts.accessTtlSeconds));
  if (opts.args) args.push(...opts.args);

  const child = spawn(process.execPath, args, { cwd: serviceDir, stdio: ['ignore', 'pipe', 'pipe'] });
  let text = '';
  child.stdout!.setEncoding('utf8').on('data', (d: string) => (text += d));
  child.stderr!.setEncoding('utf8').on('data', (d: string) => (text += d));
  const output = () => text;
  const exited = new Promise<void>((r) => child.once('exit', () => r()));

  const cleanup = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    await rm(dir, { recursive: true, force: true });
  };

  try {
    const deadline = Date.now() + (opts.startTimeoutMs ?? 30_000);
    let port = 0;
    while (!port) {
      const m = /listening on http:\/\/127\.0\.0\.1:([0-9]+)/.exec(text);
      if (m) port = Number(m[1]);
      else if (child.exitCode !== null) throw new Error(`dev-service exited with ${child.exitCode}:\n${text}`);
      else if (Date.now() > deadline) throw new Error(`dev-service did not start in time:\n${text}`);
      else await new Promise((r) => setTimeout(r, 50));
    }
    const origin = `http://127.0.0.1:${port}`;
    await waitForHealth(origin, child, deadline, output);

    const control = async (method: string, body?: unknown) => {
      const res = await fetch(`${origin}/api/test/faults/`, {
        method,
        headers: body ? { 'Content-Type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
      });
      if (!res.ok) throw new Error(`fault control ${method}: ${res.status} ${await res.text()}`);
    };
    let stopped: Promise<void> | null = null;
    return {
      origin,
      port,
      demoPassword,
      dbPath,
      output,
      addFault: (rule) => control('POST', rule),
      clearFaults: () => control('DELETE'),
      stop: () => (stopped ??= cleanup()),
    };
  } catch (err) {
    await cleanup();
    throw err;
  }
}
