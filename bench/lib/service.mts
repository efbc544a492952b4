// An in-process dev-service for the benchmark scripts: a fresh database in a temporary folder with the
// demo data (plus whatever the script generates), served on a free loopback port, with the UI build.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createApp } from '../../dev-service/src/app.ts';
import { migrate, openDatabase, type Db } from '../../dev-service/src/db/database.ts';
import { seedDemo } from '../../dev-service/src/seed/demo.ts';

export const BENCH_PASSWORD = 'bench-pass-1';
export const UI_DIST = join(import.meta.dirname, '..', '..', 'ui', 'dist');

export interface Tokens {
  access: string;
  refresh: string;
}

export interface BenchService {
  db: Db;
  origin: string;
  signIn(username: string): Promise<Tokens>;
  /** GET with the bearer token; throws on any status but 2xx. */
  read(path: string, tokens: Tokens): Promise<unknown>;
  close(): void;
}

/** Stops the script when the UI build the browser figures need is missing. */
export function requireUiBuild(): void {
  if (!existsSync(join(UI_DIST, 'index.html'))) {
    console.error('ui/dist is missing: run npm run build -w ui first');
    process.exit(2);
  }
}

/** Seeds the demo, lets `generate` add the script's data in one transaction, and starts the service. */
export async function startBenchService(name: string, generate: (db: Db) => void = () => {}): Promise<BenchService> {
  const dir = mkdtempSync(join(tmpdir(), `qor-bench-${name}-`));
  const db = openDatabase(join(dir, 'db.sqlite'));
  try {
    migrate(db);
    seedDemo(db, BENCH_PASSWORD);
    db.transaction(() => generate(db))();
  } catch (e) {
    db.close();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const app = createApp({ db, uiDist: UI_DIST });
  const server = await app.listen(0, '127.0.0.1');
  const origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  return {
    db,
    origin,
    async signIn(username) {
      const res = await fetch(`${origin}/api/auth/token/`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username, password: BENCH_PASSWORD }),
      });
      if (!res.ok) throw new Error(`sign-in of ${username}: ${res.status}`);
      return (await res.json()) as Tokens;
    },
    async read(path, tokens) {
      const res = await fetch(`${origin}${path}`, { headers: { Authorization: `Bearer ${tokens.access}` } });
      if (!res.ok) throw new Error(`${path}: ${res.status}`);
      return res.json();
    },
    close() {
      server.closeAllConnections();
      server.close();
      db.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
