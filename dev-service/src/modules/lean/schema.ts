import type { Migration } from '../../db/migrations.ts';

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'oee_samples, five_s_audits',
    up(db) {
      db.exec(`
        CREATE TABLE oee_samples (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          work_center TEXT NOT NULL,
          day TEXT NOT NULL,
          availability TEXT NOT NULL,
          performance TEXT NOT NULL,
          quality TEXT NOT NULL
        );
        CREATE TABLE five_s_audits (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          area TEXT NOT NULL,
          day TEXT NOT NULL,
          score TEXT NOT NULL
        );
      `);
    },
  },
];
