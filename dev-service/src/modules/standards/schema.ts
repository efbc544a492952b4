import type { Migration } from '../../db/migrations.ts';

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'work_standards',
    up(db) {
      db.exec(`
        CREATE TABLE work_standards (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          title TEXT NOT NULL,
          version INTEGER NOT NULL,
          status TEXT NOT NULL,
          published_at TEXT
        );
      `);
    },
  },
];
