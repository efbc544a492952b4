import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Server } from 'node:http';
import { createApp } from '../src/app.ts';
import { migrate, openDatabase, type Db } from '../src/db/database.ts';
import type { App, AppOptions } from '../src/http/server.ts';
import { seedDemo } from '../src/seed/demo.ts';
import type { Release } from '../src/releases/release.ts';

export const PASSWORD = 'test-pass-1';

export interface TestService {
  base: string;
  app: App;
  db: Db;
  clock: { now: number };
  close(): Promise<void>;
  post(path: string, body: unknown, token?: string): Promise<Response>;
  get(path: string, token?: string): Promise<Response>;
  signIn(username: string, password?: string): Promise<{ access: string; refresh: string }>;
}

/** A seeded service on a loopback port with its own database and a clock the test can move. */
export async function startTestService(
  opts: Partial<AppOptions> & { seed?: boolean; release?: Release } = {},
): Promise<TestService> {
  const dir = mkdtempSync(join(tmpdir(), 'qor-dev-service-test-'));
  const db = openDatabase(join(dir, 'db.sqlite'));
  migrate(db);
  if (opts.seed !== false) seedDemo(db, PASSWORD);
  const clock = { now: Date.now() };
  const app = createApp({ db, now: () => clock.now, ...opts }, opts.release);
  const server: Server = await app.listen(0, '127.0.0.1');
  // An idle connection stays open longer than any pause of a test: with the server's five seconds, a slow
  // run could send its next request on a connection the server was closing at that moment (ECONNRESET).
  server.keepAliveTimeout = 600_000;
  const port = (server.address() as { port: number }).port;
  const base = `http://127.0.0.1:${port}`;
  const headers = (token?: string, json = false): Record<string, string> => ({
    ...(json ? { 'Content-Type': 'application/json' } : {}),
    ...(token ? { Authorization: `Bearer ${token}` } : {}),
  });
  const svc: TestService = {
    base,
    app,
    db,
    clock,
    async close() {
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
      db.close();
      rmSync(dir, { recursive: true, force: true });
    },
    post: (path, body, token) =>
      fetch(base + path, { method: 'POST', headers: headers(token, true), body: JSON.stringify(body) }),
    get: (path, token) => fetch(base + path, { headers: headers(token) }),
    async signIn(username, password = PASSWORD) {
      const res = await svc.post('/api/auth/token/', { username, password });
      if (res.status !== 200) throw new Error(`sign-in of ${username}: ${res.status}`);
      return (await res.json()) as { access: string; refresh: string };
    },
  };
  return svc;
}

export function claimsOf(token: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));
}
