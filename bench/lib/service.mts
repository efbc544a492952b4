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
/** The UI built with the pages that drive parts of it directly (QOR_UI_TEST_PAGES=1). */
export const UI_TEST_DIST = join(import.meta.dirname, '..', '..', 'ui', 'dist-test');

export interface Tokens {
  access: string;
  refresh: string;
}

export interface BenchService<T = void> {
  db: Db;
  origin: string;
  /** What the script's `generate` returned. */
  generated: T;
  /** Milliseconds the demo seed took. */
  seedMs: number;
  signIn(username: string): Promise<Tokens>;
  /** GET with the bearer token; throws on any status but 2xx. */
  read(path: string, tokens: Tokens): Promise<unknown>;
  /** POST of a JSON body with the bearer token; throws on any status but 2xx. */
  post(path: string, body: unknown, tokens: Tokens): Promise<unknown>;
  /** Milliseconds until the whole answer to a GET (a POST when `body` is given) has arrived, left unparsed; throws on any status but 2xx. */
  answerMs(path: string, tokens: Tokens, body?: unknown): Promise<number>;
  /** Reads every page of a list as the UI does, following `next`; returns the number of rows. */
  readWhole(path: string, tokens: Tokens): Promise<number>;
  /** Milliseconds the service has spent on requests so far (arrival to the last byte written), apart from the client in this process. */
  busyMs(): number;
  close(): void;
}

export interface BenchServiceOptions {
  /** Serves the UI with its test pages and turns on the service's test routes. */
  testPages?: boolean;
}

/** Stops the script when the UI build the browser figures need is missing. */
export function requireUiBuild(opts: BenchServiceOptions = {}): void {
  const [dist, build] = opts.testPages ? ['ui/dist-test', 'QOR_UI_TEST_PAGES=1 npm run build -w ui'] : ['ui/dist', 'npm run build -w ui'];
  if (!existsSync(join(opts.testPages ? UI_TEST_DIST : UI_DIST, 'index.html'))) {
    console.error(`${dist} is missing: run ${build} first`);
    process.exit(2);
  }
}

/** Seeds the demo, lets `generate` add the script's data in one transaction, and starts the service. */
export async function startBenchService<T = void>(
  name: string,
  generate: (db: Db) => T = () => undefined as T,
  opts: BenchServiceOptions = {},
): Promise<BenchService<T>> {
  const dir = mkdtempSync(join(tmpdir(), `qor-bench-${name}-`));
  const db = openDatabase(join(dir, 'db.sqlite'));
  let generated: T;
  let seedMs: number;
  try {
    migrate(db);
    const start = performance.now();
    seedDemo(db, BENCH_PASSWORD);
    seedMs = performance.now() - start;
    generated = db.transaction(() => generate(db))();
  } catch (e) {
    db.close();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const app = createApp({ db, uiDist: opts.testPages ? UI_TEST_DIST : UI_DIST, testFaults: opts.testPages });
  const server = await app.listen(0, '127.0.0.1');
  const origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  let busy = 0;
  server.prependListener('request', (_req, res) => {
    const start = performance.now();
    res.on('finish', () => (busy += performance.now() - start));
  });
  const send = (path: string, tokens: Tokens, body?: unknown) =>
    fetch(`${origin}${path}`, body === undefined ? { headers: { Authorization: `Bearer ${tokens.access}` } } : {
      method: 'POST', headers: { Authorization: `Bearer ${tokens.access}`, 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
  const answer = async (path: string, res: Response) => {
    if (!res.ok) throw new Error(`${path}: ${res.status}`);
    return res.json();
  };
  const service: BenchService<T> = {
    db,
    origin,
    generated,
    seedMs,
    async signIn(username) {
      const res = await fetch(`${origin}/api/auth/token/`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username, password: BENCH_PASSWORD }),
      });
      if (!res.ok) throw new Error(`sign-in of ${username}: ${res.status}`);
      return (await res.json()) as Tokens;
    },
    async read(path, tokens) {
      return answer(path, await send(path, tokens));
    },
    async post(path, body, tokens) {
      return answer(path, await send(path, tokens, body));
    },
    async answerMs(path, tokens, body) {
      const start = performance.now();
      const res = await send(path, tokens, body);
      await res.arrayBuffer();
      if (!res.ok) throw new Error(`${path}: ${res.status}`);
      return performance.now() - start;
    },
    async readWhole(path, tokens) {
      let url: string | null = path;
      let rows = 0;
      while (url) {
        const page = (await service.read(url, tokens)) as { results?: unknown[]; rows?: unknown[]; next?: string | null };
        if (page.rows) return page.rows.length; // an answer that is not paged
        rows += page.results!.length;
        url = page.next ? new URL(page.next).pathname + new URL(page.next).search : null;
      }
      return rows;
    },
    busyMs: () => busy,
    close() {
      if (closed) return;
      closed = true;
      process.off('exit', service.close);
      server.closeAllConnections();
      server.close();
      db.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
  // A script that stops on an error still leaves no database behind.
  let closed = false;
  process.on('exit', service.close);
  return service;
}
