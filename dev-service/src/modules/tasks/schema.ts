import type { Migration } from '../../db/migrations.ts';

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'workplace_tasks',
    up(db) {
      db.exec(`
        CREATE TABLE workplace_tasks (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          title TEXT NOT NULL,
          assignee TEXT,
          due_date TEXT,
          status TEXT NOT NULL DEFAULT 'open'
        );
      `);
    },
  },
];
