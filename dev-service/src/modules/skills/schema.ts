import type { Migration } from '../../db/migrations.ts';

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'skills, training_courses',
    up(db) {
      db.exec(`
        CREATE TABLE skills (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          name TEXT NOT NULL,
          category TEXT NOT NULL,
          holders INTEGER NOT NULL
        );
        CREATE TABLE training_courses (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          title TEXT NOT NULL,
          hours INTEGER NOT NULL,
          version INTEGER NOT NULL
        );
      `);
    },
  },
];
