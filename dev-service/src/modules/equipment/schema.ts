import type { Migration } from '../../db/migrations.ts';

// Counter values and intervals are integers of hundredths ("_c"); facts are never updated or deleted.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'machines, responsible people, counters and readings, maintenance regimens, facts and tasks',
    up(db) {
      db.exec(`
        CREATE TABLE equipment (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          work_center_id INTEGER NOT NULL REFERENCES work_centers(id),
          name TEXT NOT NULL,
          inventory_number TEXT NOT NULL,
          UNIQUE (organization_id, inventory_number)
        );
        CREATE TABLE equipment_people (
          id INTEGER PRIMARY KEY,
          equipment_id INTEGER NOT NULL REFERENCES equipment(id),
          user_id INTEGER NOT NULL REFERENCES users(id),
          role TEXT NOT NULL CHECK (role IN ('maintainer','mechanic')),
          UNIQUE (equipment_id, user_id, role)
        );
        CREATE TABLE equipment_counters (
          id INTEGER PRIMARY KEY,
          equipment_id INTEGER NOT NULL REFERENCES equipment(id),
          counter_type TEXT NOT NULL CHECK (counter_type IN ('motor_hours','cycles','rpm_run')),
          unit TEXT NOT NULL,
          initial_reading_c INTEGER,
          created_at TEXT NOT NULL
        );
        CREATE TABLE equipment_counter_readings (
          id INTEGER PRIMARY KEY,
          counter_id INTEGER NOT NULL REFERENCES equipment_counters(id),
          value_c INTEGER NOT NULL CHECK (value_c >= 0),
          kind TEXT NOT NULL CHECK (kind IN ('routine','correction','reset')),
          source TEXT NOT NULL,
          reason TEXT NOT NULL,
          measured_at TEXT NOT NULL,
          recorded_by INTEGER NOT NULL REFERENCES users(id),
          command_key TEXT NOT NULL UNIQUE,
          created_at TEXT NOT NULL
        );
        CREATE INDEX equipment_counter_readings_counter ON equipment_counter_readings (counter_id, id);
        CREATE TABLE maintenance_regimens (
          id INTEGER PRIMARY KEY,
          equipment_id INTEGER NOT NULL REFERENCES equipment(id),
          name TEXT NOT NULL,
          calendar_days INTEGER CHECK (calendar_days IS NULL OR calendar_days > 0),
          counter_type TEXT CHECK (counter_type IS NULL OR counter_type IN ('motor_hours','cycles','rpm_run')),
          counter_interval_c INTEGER CHECK (counter_interval_c IS NULL OR counter_interval_c > 0),
          counter_threshold_c INTEGER,
          baseline_reading_id INTEGER REFERENCES equipment_counter_readings(id),
          baseline_on TEXT NOT NULL,
          created_at TEXT NOT NULL
        );
        CREATE TABLE maintenance_events (
          id INTEGER PRIMARY KEY,
          equipment_id INTEGER NOT NULL REFERENCES equipment(id),
          regimen_id INTEGER REFERENCES maintenance_regimens(id),
          done_on TEXT NOT NULL,
          result TEXT NOT NULL CHECK (result IN ('ok','issues')),
          counter_reading_id INTEGER REFERENCES equipment_counter_readings(id),
          notes TEXT NOT NULL,
          recorded_by INTEGER NOT NULL REFERENCES users(id),
          created_at TEXT NOT NULL
        );
        CREATE TABLE maintenance_needs (
          id INTEGER PRIMARY KEY,
          equipment_id INTEGER NOT NULL REFERENCES equipment(id),
          regimen_id INTEGER NOT NULL REFERENCES maintenance_regimens(id),
          status TEXT NOT NULL CHECK (status IN ('open','done')),
          detected_at TEXT NOT NULL,
          closed_at TEXT,
          closed_by_event_id INTEGER REFERENCES maintenance_events(id)
        );
        CREATE UNIQUE INDEX maintenance_needs_one_open ON maintenance_needs (regimen_id) WHERE status = 'open';
      `);
    },
  },
  {
    version: 2,
    name: 'tool types and tools',
    up(db) {
      db.exec(`
        CREATE TABLE tool_types (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          name TEXT NOT NULL,
          code TEXT NOT NULL,
          UNIQUE (organization_id, code)
        );
        CREATE TABLE tools (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          tool_type_id INTEGER NOT NULL REFERENCES tool_types(id),
          name TEXT NOT NULL,
          inventory_number TEXT NOT NULL,
          status TEXT NOT NULL CHECK (status IN ('in_use','stored','repair','written_off')),
          equipment_id INTEGER REFERENCES equipment(id),
          UNIQUE (organization_id, inventory_number)
        );
      `);
    },
  },
];
