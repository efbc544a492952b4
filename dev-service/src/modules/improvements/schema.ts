import type { Migration } from '../../db/migrations.ts';

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'kaizen_ideas',
    up(db) {
      db.exec(`
        CREATE TABLE kaizen_ideas (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          title TEXT NOT NULL,
          author TEXT NOT NULL,
          status TEXT NOT NULL,
          created_on TEXT NOT NULL
        );
      `);
    },
  },
];
