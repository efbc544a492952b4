import { chmodSync, closeSync, openSync, statSync } from 'node:fs';
import Database from 'better-sqlite3';
import { migrations as defaultMigrations, type Migration } from './migrations.ts';
import { serviceModules } from '../modules/index.ts';
import type { ServiceModule } from '../modules/types.ts';

export type Db = Database.Database;

/**
 * Opens (and creates) the database file readable by its owner only: it holds the token-signing secret and
 * the password hashes. SQLite gives its WAL and shared-memory files the mode of the database file.
 */
export function openDatabase(file: string): Db {
  if (file !== ':memory:') {
    closeSync(openSync(file, 'a', 0o600));
    for (const path of [file, `${file}-wal`, `${file}-shm`]) {
      try {
        if ((statSync(path).mode & 0o077) !== 0) chmodSync(path, 0o600);
      } catch (err) {
        if ((err as NodeJS.ErrnoException).code !== 'ENOENT') throw err;
      }
    }
  }
  const db = new Database(file);
  db.pragma('journal_mode = WAL');
  db.pragma('foreign_keys = ON');
  db.pragma('busy_timeout = 5000');
  return db;
}

/**
 * Applies every migration newer than the database, each in its own transaction:
 * the frame's list, then each work module's own list. Returns the frame versions applied.
 */
export function migrate(db: Db, list: Migration[] = defaultMigrations, modules: ServiceModule[] = serviceModules): number[] {
  const applied = migrateFrame(db, list);
  migrateModules(db, modules);
  return applied;
}

function migrateFrame(db: Db, list: Migration[]): number[] {
  db.exec(`CREATE TABLE IF NOT EXISTS schema_migrations (
    version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)`);
  const current =
    (db.prepare('SELECT MAX(version) AS v FROM schema_migrations').get() as { v: number | null }).v ?? 0;
  const applied: number[] = [];
  const sorted = [...list].sort((a, b) => a.version - b.version);
  for (const m of sorted) {
    if (m.version <= current) continue;
    db.transaction(() => {
      m.up(db);
      db.prepare('INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)').run(
        m.version,
        m.name,
        new Date().toISOString(),
      );
    })();
    applied.push(m.version);
  }
  return applied;
}

/** Applies each module's migrations newer than its own recorded version. Returns "module:version" labels. */
export function migrateModules(db: Db, modules: ServiceModule[]): string[] {
  db.exec(`CREATE TABLE IF NOT EXISTS module_migrations (
    module TEXT NOT NULL, version INTEGER NOT NULL, name TEXT NOT NULL, applied_at TEXT NOT NULL,
    PRIMARY KEY (module, version))`);
  const applied: string[] = [];
  for (const mod of modules) {
    const current =
      (db.prepare('SELECT MAX(version) AS v FROM module_migrations WHERE module = ?').get(mod.name) as {
        v: number | null;
      }).v ?? 0;
    for (const m of [...mod.migrations].sort((a, b) => a.version - b.version)) {
      if (m.version <= current) continue;
      db.transaction(() => {
        m.up(db);
        db.prepare('INSERT INTO module_migrations (module, version, name, applied_at) VALUES (?, ?, ?, ?)').run(
          mod.name,
          m.version,
          m.name,
          new Date().toISOString(),
        );
      })();
      applied.push(`${mod.name}:${m.version}`);
    }
  }
  return applied;
}

export function setting(db: Db, key: string): string | undefined {
  const row = db.prepare('SELECT value FROM settings WHERE key = ?').get(key) as { value: string } | undefined;
  return row?.value;
}
