// Two dev-service processes on one database file under parallel sign-ins and renewals, and the health
// check's latency while sign-ins hash their passwords. Prints the figures; exits 1 on any 5xx.
// Run from the repository root: node --import tsx bench/service-stress/run.mts [--parallel 100] [--service <main.ts>]
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const repoRoot = resolve(import.meta.dirname, '..', '..');
// --service <main.ts>: another copy of the service (an older revision, for comparison).
const serviceFlag = process.argv.indexOf('--service');
const serviceMain = serviceFlag > 0 ? resolve(process.argv[serviceFlag + 1]) : join(repoRoot, 'dev-service', 'src', 'main.ts');
const PASSWORD = 'stress-pass-1';
const USERS = ['admin', 'planner', 'site-planner', 'master', 'worker', 'storekeeper', 'inspector', 'director'];
const flag = process.argv.indexOf('--parallel');
const PARALLEL = flag > 0 ? Number(process.argv[flag + 1]) : 100;

const dir = mkdtempSync(join(tmpdir(), 'qor-service-stress-'));
const db = join(dir, 'service.sqlite');
const children: ChildProcess[] = [];

async function startProcess(seed: boolean): Promise<string> {
  const args = ['--import', 'tsx', serviceMain, '--port', '0', '--db', db];
  if (seed) args.push('--seed', 'demo', '--demo-password', PASSWORD);
  const child = spawn(process.execPath, args, { cwd: resolve(serviceMain, '..', '..'), stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let output = '';
  child.stdout!.setEncoding('utf8').on('data', (d: string) => (output += d));
  child.stderr!.setEncoding('utf8').on('data', (d: string) => (output += d));
  const deadline = Date.now() + 60_000;
  for (;;) {
    const m = /listening on (http:\/\/127\.0\.0\.1:[0-9]+)/.exec(output);
    if (m) return m[1];
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`dev-service did not start:\n${output}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function stopAll(): void {
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}
process.on('exit', stopAll);

interface Outcome {
  status: number;
  ms: number;
  body: Record<string, unknown> | null;
}

async function post(origin: string, path: string, body: unknown): Promise<Outcome> {
  const start = performance.now();
  try {
    const res = await fetch(origin + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, ms: performance.now() - start, body: text.startsWith('{') ? JSON.parse(text) : null };
  } catch {
    return { status: 0, ms: performance.now() - start, body: null };
  }
}

const pct = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] ?? NaN;
};

function report(name: string, outcomes: Outcome[], wallMs: number): number {
  const counts = new Map<number, number>();
  for (const o of outcomes) counts.set(o.status, (counts.get(o.status) ?? 0) + 1);
  const statuses = [...counts].sort((a, b) => a[0] - b[0]).map(([s, n]) => `${s === 0 ? 'no answer' : s}×${n}`).join(' ');
  const ms = outcomes.map((o) => o.ms);
  console.log(
    `${name.padEnd(44)} ${statuses.padEnd(18)} wall ${wallMs.toFixed(0).padStart(5)} ms  ` +
      `median ${pct(ms, 0.5).toFixed(0).padStart(5)} ms  p95 ${pct(ms, 0.95).toFixed(0).padStart(5)} ms`,
  );
  return outcomes.filter((o) => o.status === 0 || o.status >= 500).length;
}

async function timed<T>(work: () => Promise<T>): Promise<[T, number]> {
  const start = performance.now();
  const value = await work();
  return [value, performance.now() - start];
}

try {
  const first = await startProcess(true);
  const second = await startProcess(false);
  const origins = [first, second];
  console.log(`two dev-service processes on one file: ${first} and ${second}; ${PARALLEL} parallel requests per round`);
  let failures = 0;

  const signIns = (n: number, spread: string[]) =>
    Promise.all(
      Array.from({ length: n }, (_, i) => post(spread[i % spread.length], '/api/auth/token/', { username: USERS[i % USERS.length], password: PASSWORD })),
    );

  const [signedIn, signInMs] = await timed(() => signIns(PARALLEL, origins));
  failures += report('sign-ins over both processes', signedIn, signInMs);

  const refreshes = signedIn.filter((o) => o.status === 200).map((o) => o.body!.refresh as string);
  const [renewed, renewMs] = await timed(() =>
    Promise.all(refreshes.map((refresh, i) => post(origins[(i + 1) % 2], '/api/auth/refresh/', { refresh }))),
  );
  failures += report('renewals over both processes', renewed, renewMs);

  const next = renewed.filter((o) => o.status === 200).map((o) => o.body!.refresh as string);
  const [mixed, mixedMs] = await timed(() =>
    Promise.all([
      signIns(PARALLEL, origins),
      Promise.all(next.map((refresh, i) => post(origins[i % 2], '/api/auth/refresh/', { refresh }))),
    ]).then(([a, b]) => [...a, ...b]),
  );
  failures += report('sign-ins and renewals at once', mixed, mixedMs);

  // Health checks every 10 ms against one process while it serves the sign-ins.
  const health: number[] = [];
  let running = true;
  const poller = (async () => {
    while (running) {
      const start = performance.now();
      const res = await fetch(`${first}/api/health/`);
      await res.arrayBuffer();
      health.push(performance.now() - start);
      await new Promise((r) => setTimeout(r, 10));
    }
  })();
  const [loaded, loadedMs] = await timed(() => signIns(PARALLEL, [first]));
  running = false;
  await poller;
  failures += report('sign-ins on one process (health polled)', loaded, loadedMs);
  const over = health.filter((ms) => ms > 50).length;
  console.log(
    `/api/health/ during those sign-ins: ${health.length} answers, median ${pct(health, 0.5).toFixed(1)} ms, ` +
      `p95 ${pct(health, 0.95).toFixed(1)} ms, max ${Math.max(...health).toFixed(1)} ms, over 50 ms: ${over}`,
  );

  console.log(failures === 0 ? 'no 5xx and no lost answers' : `${failures} answers were 5xx or missing`);
  process.exitCode = failures === 0 ? 0 : 1;
} finally {
  stopAll();
  await Promise.all(children.map((c) => (c.exitCode === null && c.signalCode === null ? new Promise((r) => c.once('exit', r)) : null)));
  rmSync(dir, { recursive: true, force: true });
}
