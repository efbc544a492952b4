import type { Migration } from '../../db/migrations.ts';

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'organisation contacts and calendar',
    up(db) {
      db.exec(`
        CREATE TABLE organization_contacts (
          organization_id INTEGER PRIMARY KEY REFERENCES organizations(id),
          phone TEXT NOT NULL DEFAULT '',
          email TEXT NOT NULL DEFAULT '',
          shift_start TEXT NOT NULL DEFAULT '08:00',
          work_days TEXT NOT NULL DEFAULT 'mon-fri'
        );
      `);
    },
  },
];
