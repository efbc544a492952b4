import type { Migration } from '../../db/migrations.ts';

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'order_cost_snapshots, labor_cost_rates',
    up(db) {
      db.exec(`
        CREATE TABLE order_cost_snapshots (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          order_number TEXT NOT NULL,
          material_cost TEXT NOT NULL,
          labor_cost TEXT NOT NULL,
          taken_at TEXT NOT NULL
        );
        CREATE TABLE labor_cost_rates (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          category TEXT NOT NULL,
          rate_per_hour TEXT NOT NULL,
          valid_from TEXT NOT NULL
        );
      `);
    },
  },
];
