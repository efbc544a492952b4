import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createApp } from './app.ts';
import { USAGE, parseArgs, type Options } from './args.ts';
import { migrate, openDatabase } from './db/database.ts';
import { randomPassword } from './auth/passwords.ts';
import { demoUsers, isSeeded, seedDemo } from './seed/demo.ts';
import { buildRelease, MANIFEST_PATH } from './releases/release.ts';

const here = dirname(fileURLToPath(import.meta.url));
const repoRoot = resolve(here, '..', '..');

async function main(): Promise<void> {
  let opts: Options;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`dev-service: ${(err as Error).message}\n${USAGE}\n`);
    process.exit(2);
  }
  // npm runs the script inside dev-service/; paths are meant relative to where the command was typed.
  const cwd = process.env.INIT_CWD ?? process.cwd();
  const db = openDatabase(resolve(cwd, opts.db));
  const applied = migrate(db);
  if (applied.length) console.log(`schema: applied migrations ${applied.join(', ')}`);

  if (opts.seed === 'demo') {
    if (isSeeded(db)) {
      console.log('seed: the database already holds data; nothing seeded');
    } else {
      const password = opts.demoPassword ?? randomPassword();
      seedDemo(db, password);
      console.log('seed: demo organisation ООО «КамаПрофМаш» created');
      console.log(`seed: demo users (password for all: ${password})`);
      for (const u of demoUsers()) console.log(`  ${u.username.padEnd(13)} ${u.display_name} — ${u.description}`);
    }
  }

  // The desktop release, signed now with the release key (by default the update client's test key,
  // which local-service builds of the desktop program trust).
  const keyFile = opts.release.keyFile
    ? resolve(cwd, opts.release.keyFile)
    : resolve(repoRoot, 'update-boundary', 'testdata', 'update-test.key');
  const releaseOrigin = opts.release.origin ?? `https://${opts.host.includes(':') ? `[${opts.host}]` : opts.host}`;
  const release = buildRelease({
    origin: releaseOrigin,
    version: opts.release.version,
    bytes: opts.release.bytes,
    keyText: readFileSync(keyFile, 'utf8'),
    tampered: opts.release.tampered,
    paceMs: opts.release.paceMs,
  });
  console.log(`release: ${opts.release.version} at ${MANIFEST_PATH}${opts.release.tampered ? ' (installer tampered)' : ''}`);

  const app = createApp({
    db,
    uiDist: opts.uiDist ? resolve(cwd, opts.uiDist) : resolve(repoRoot, 'ui', 'dist'),
    testFaults: opts.testFaults,
    accessTtlSeconds: opts.accessTtlSeconds ?? undefined,
    publicOrigin: opts.publicOrigin ?? undefined,
    // The release is fetched under its own origin's name (a TLS front passes the Host on).
    allowedHosts: [...opts.allowedHosts, new URL(releaseOrigin).hostname],
    log: (line) => process.stderr.write(`${line}\n`),
  }, release);
  const server = await app.listen(opts.port, opts.host);
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : opts.port;
  const shownHost = opts.host.includes(':') ? `[${opts.host}]` : opts.host;
  if (!['127.0.0.1', '::1', 'localhost'].includes(opts.host)) {
    console.log(`warning: listening on ${opts.host}, reachable from other machines`);
  }
  if (opts.testFaults) console.log('test faults: control at /api/test/faults/');
  console.log(`dev-service listening on http://${shownHost}:${port}`);

  const stop = () => {
    server.close();
    server.closeAllConnections();
    db.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((err) => {
  process.stderr.write(`dev-service: ${err instanceof Error ? err.stack : String(err)}\n`);
  process.exit(1);
});
