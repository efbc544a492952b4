import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { migrate, openDatabase } from '../src/db/database.ts';
import { PASSWORD, startTestService, type TestService } from './helpers.ts';

let svc: TestService;
const log: string[] = [];
beforeAll(async () => {
  svc = await startTestService({
    log: (line) => log.push(line),
    allowedHosts: ['studio.example'],
    attemptRules: { account: { max: 3, windowMs: 60_000 }, address: { max: 6, windowMs: 60_000 } },
  });
});
afterAll(() => svc.close());

/** A request with a Host header of the test's choosing (fetch always sends the real one). */
function withHost(host: string, path: string, token?: string): Promise<{ status: number; body: string }> {
  const { port } = new URL(svc.base);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: '127.0.0.1', port, path, headers: { Host: host, ...(token ? { Authorization: `Bearer ${token}` } : {}) } },
      (res) => {
        let body = '';
        res.setEncoding('utf8').on('data', (d: string) => (body += d));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
      },
    );
    req.on('error', reject);
    req.end();
  });
}

/** Sends raw bytes and gives what came back before the server closed the connection (or the time ran out). */
function raw(bytes: string, waitMs = 3000): Promise<string> {
  const { port } = new URL(svc.base);
  return new Promise((resolve) => {
    let answer = '';
    const socket = connect(Number(port), '127.0.0.1', () => socket.write(bytes));
    const timer = setTimeout(() => socket.destroy(), waitMs);
    socket.setEncoding('utf8').on('data', (d: string) => (answer += d));
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(answer);
    });
    socket.on('error', () => undefined);
  });
}

const signIn = (username: string, password: string) => svc.post('/api/auth/token/', { username, password });

describe('password attempts', () => {
  it('locks a name after its failed attempts, says how long, and lets it in once the window passed', async () => {
    for (let i = 0; i < 3; i++) expect((await signIn('master', 'wrong-pass')).status).toBe(401);
    // Even the right password waits now, so guessing cannot go on.
    const locked = await signIn('master', PASSWORD);
    expect(locked.status).toBe(429);
    expect(Number(locked.headers.get('retry-after'))).toBeGreaterThan(0);
    expect(Number(locked.headers.get('retry-after'))).toBeLessThanOrEqual(60);
    expect(await locked.json()).toEqual({ detail: 'Слишком много неудачных попыток входа. Повторите через 1 мин.', code: 'too_many_attempts' });
    svc.clock.now += 61_000;
    expect((await signIn('master', PASSWORD)).status).toBe(200);

    // Guessing the current password through a password change counts the same way.
    const { access } = await svc.signIn('director');
    const change = () => svc.post('/api/me/change-password/', { current_password: 'x', new_password: 'long-enough-1' }, access);
    for (let i = 0; i < 3; i++) expect((await change()).status).toBe(400);
    expect((await change()).status).toBe(429);
  });

  it('limits one address across names, including names that do not exist', async () => {
    svc.clock.now += 61_000;
    const names = ['a1', 'a2', 'a3', 'worker', 'a5', 'a6'];
    for (const name of names) expect((await signIn(name, 'wrong-pass')).status).toBe(401);
    const res = await signIn('storekeeper', PASSWORD);
    expect(res.status).toBe(429);
    expect(res.headers.get('retry-after')).not.toBeNull();
    svc.clock.now += 61_000;
    expect((await signIn('storekeeper', PASSWORD)).status).toBe(200);
  });

  it('keeps answering other requests while many password hashes run', async () => {
    svc.clock.now += 61_000;
    let finished = 0;
    const signIns = Array.from({ length: 16 }, () => svc.signIn('planner').then(() => (finished += 1)));
    await new Promise((r) => setTimeout(r, 5));
    const health = await svc.get('/api/health/');
    const finishedAtHealth = finished;
    await Promise.all(signIns);
    expect(health.status).toBe(200);
    // Hashing on the event loop would answer the health check only after the sign-ins before it.
    expect(finishedAtHealth).toBeLessThan(8);
  });
});

describe('another process on the same database file', () => {
  // Holds the write lock for a second, with a write of its own, the way a second service process does.
  const WRITER = `
    const db = new (require('better-sqlite3'))(process.argv[1]);
    db.pragma('busy_timeout = 5000');
    db.exec('BEGIN IMMEDIATE');
    db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('other-process', ?)").run(String(Date.now()));
    process.stdout.write('locked\\n');
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1000);
    db.exec('COMMIT');`;

  it('makes a change wait for the other writer instead of failing with "database is locked"', async () => {
    svc.clock.now += 61_000;
    const { refresh } = await svc.signIn('inspector');
    const writer = spawn(process.execPath, ['-e', WRITER, svc.db.name], { stdio: ['ignore', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => writer.once('exit', resolve));
    await new Promise<void>((resolve) => writer.stdout!.on('data', () => resolve()));
    // The renewal reads its token, then writes: it must take the write lock before that read.
    const res = await svc.post('/api/auth/refresh/', { refresh });
    expect(res.status).toBe(200);
    expect(await exited).toBe(0);
  });
});

describe('request bodies', () => {
  it('answers a declared body over the limit with 413 without waiting for it', async () => {
    const answer = await raw(
      'POST /api/auth/token/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n\r\n{',
    );
    expect(answer).toMatch(/^HTTP\/1\.1 413 /);
    expect(answer).toContain('Тело запроса слишком большое.');
  });

  it('logs a client that leaves half-way through its body as such, not as an internal error', async () => {
    log.length = 0;
    await raw('POST /api/auth/token/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{"username":', 200);
    await vi.waitFor(() => expect(log).toEqual(['request abandoned by the client: POST /api/auth/token/']), { timeout: 10_000 });
    expect((await svc.get('/api/health/')).status).toBe(200);
  });
});

describe('Host header', () => {
  it.each([
    ['127.0.0.1', 200],
    ['localhost:8080', 200],
    ['[::1]:1234', 200],
    ['studio.example', 200],
    ['attacker.example', 421],
    ['attacker.example:80', 421],
    ['127.0.0.1.attacker.example', 421],
    ['localhost@attacker.example', 421],
  ])('Host %s is answered with %i', async (host, status) => {
    expect((await withHost(host, '/api/health/')).status).toBe(status);
  });

  it('builds paging links from the service origin, whatever Host the request named', async () => {
    const { access } = await svc.signIn('director');
    const page = await withHost('studio.example', '/api/employees/?organization=1&page_size=2', access);
    expect(page.status).toBe(200);
    expect(JSON.parse(page.body).next).toBe(`${svc.base}/api/employees/?organization=1&page_size=2&page=2`);
  });
});

describe('database files', () => {
  it('creates the database, its WAL and shared memory readable by the owner only', () => {
    const dir = mkdtempSync(join(tmpdir(), 'qor-db-mode-'));
    const file = join(dir, 'service.sqlite');
    try {
      const db = openDatabase(file);
      migrate(db);
      for (const path of [file, `${file}-wal`, `${file}-shm`]) expect(statSync(path).mode & 0o777, path).toBe(0o600);
      db.close();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
