import type { Migration } from '../../db/migrations.ts';

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'feature_flags, onec_api_connections',
    up(db) {
      db.exec(`
        CREATE TABLE feature_flags (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          key TEXT NOT NULL,
          label TEXT NOT NULL,
          enabled INTEGER NOT NULL
        );
        CREATE TABLE onec_api_connections (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          name TEXT NOT NULL,
          base_url TEXT NOT NULL,
          status TEXT NOT NULL
        );
      `);
    },
  },
];
