import type { Migration } from '../../db/migrations.ts';

// The worker's own tasks around the order steps: additional tasks (on the workplace tasks), shared
// one-off works of a published plan, routine meter settings, machine observations and decisions,
// self-checks with their results, and the documents and standards of a step.
export const workerTasksMigrations: Migration[] = [
  {
    version: 1,
    name: 'additional tasks, shared work participation, routine meters, machine records, self-checks, step documents',
    up(db) {
      db.exec(`
        -- An additional task is a workplace task addressed to one user with its own time window.
        ALTER TABLE workplace_tasks ADD COLUMN description TEXT NOT NULL DEFAULT '';
        ALTER TABLE workplace_tasks ADD COLUMN assignee_user_id INTEGER REFERENCES users(id);
        ALTER TABLE workplace_tasks ADD COLUMN scheduled_start TEXT;
        ALTER TABLE workplace_tasks ADD COLUMN scheduled_end TEXT;
        ALTER TABLE workplace_tasks ADD COLUMN updated_at TEXT;

        CREATE TABLE manual_work_participation (
          id INTEGER PRIMARY KEY,
          work_id INTEGER NOT NULL REFERENCES plan_manual_works(id) ON DELETE CASCADE,
          user_id INTEGER NOT NULL REFERENCES users(id),
          status TEXT NOT NULL CHECK (status IN ('in_progress','done')),
          started_at TEXT NOT NULL,
          finished_at TEXT,
          UNIQUE (work_id, user_id)
        );

        -- Whether a machine has an hour meter and how often it is read; no row: not configured.
        CREATE TABLE routine_meter_settings (
          equipment_id INTEGER PRIMARY KEY REFERENCES equipment(id),
          meter TEXT NOT NULL CHECK (meter IN ('present','absent')),
          cadence_hours INTEGER CHECK (cadence_hours IS NULL OR cadence_hours > 0)
        );

        CREATE TABLE machine_observations (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          actor_id INTEGER NOT NULL REFERENCES users(id),
          step_id INTEGER NOT NULL REFERENCES order_steps(id),
          equipment_id INTEGER NOT NULL REFERENCES equipment(id),
          state TEXT NOT NULL CHECK (state IN ('run','stop')),
          reason TEXT NOT NULL,
          observed_at TEXT NOT NULL,
          sequence INTEGER NOT NULL,
          idempotency_key TEXT NOT NULL UNIQUE,
          created_at TEXT NOT NULL,
          UNIQUE (equipment_id, sequence)
        );
        -- Attempts that were reconciled as never recorded: their keys are closed for good.
        CREATE TABLE machine_observation_gaps (
          idempotency_key TEXT PRIMARY KEY,
          organization_id INTEGER NOT NULL,
          actor_id INTEGER NOT NULL,
          mode TEXT NOT NULL,
          step_id INTEGER NOT NULL,
          equipment_id INTEGER NOT NULL,
          observed_at TEXT NOT NULL,
          fingerprint TEXT NOT NULL,
          created_at TEXT NOT NULL
        );
        CREATE TABLE production_metrics_policies (
          equipment_id INTEGER PRIMARY KEY REFERENCES equipment(id),
          basis TEXT NOT NULL CHECK (basis IN ('machine_time','labor_time')),
          revision INTEGER NOT NULL,
          updated_by INTEGER NOT NULL REFERENCES users(id),
          updated_at TEXT NOT NULL
        );
        CREATE TABLE machine_ideals (
          element_id INTEGER PRIMARY KEY REFERENCES operation_work_elements(id),
          organization_id INTEGER NOT NULL,
          ideal_seconds_milli INTEGER NOT NULL CHECK (ideal_seconds_milli > 0),
          revision INTEGER NOT NULL,
          declared_by INTEGER NOT NULL REFERENCES users(id),
          declared_at TEXT NOT NULL
        );

        CREATE TABLE step_self_checks (
          id INTEGER PRIMARY KEY,
          step_id INTEGER NOT NULL REFERENCES order_steps(id) ON DELETE CASCADE,
          name TEXT NOT NULL,
          method TEXT NOT NULL DEFAULT '',
          checklist TEXT NOT NULL DEFAULT '[]',
          require_signature INTEGER NOT NULL DEFAULT 0,
          require_photo INTEGER NOT NULL DEFAULT 0
        );
        CREATE TABLE quality_inspections (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          actor_id INTEGER NOT NULL REFERENCES users(id),
          client_id TEXT NOT NULL UNIQUE,
          step_id INTEGER NOT NULL REFERENCES order_steps(id),
          gate_id INTEGER NOT NULL REFERENCES step_self_checks(id),
          passed INTEGER NOT NULL,
          checklist TEXT NOT NULL,
          signed INTEGER NOT NULL,
          comment TEXT NOT NULL,
          production_lot INTEGER,
          qty_milli INTEGER,
          measurements TEXT NOT NULL,
          photo_name TEXT,
          photo_type TEXT,
          photo BLOB,
          created_at TEXT NOT NULL
        );

        CREATE TABLE worker_documents (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          kind TEXT NOT NULL CHECK (kind IN ('engineering','standard')),
          title TEXT NOT NULL,
          format TEXT NOT NULL,
          content BLOB NOT NULL
        );
        CREATE TABLE worker_step_documents (
          step_id INTEGER NOT NULL REFERENCES order_steps(id) ON DELETE CASCADE,
          document_id INTEGER NOT NULL REFERENCES worker_documents(id),
          PRIMARY KEY (step_id, document_id)
        );
        CREATE TABLE step_standards (
          step_id INTEGER PRIMARY KEY REFERENCES order_steps(id) ON DELETE CASCADE,
          code TEXT NOT NULL,
          version INTEGER NOT NULL,
          title TEXT NOT NULL,
          summary TEXT NOT NULL
        );
      `);
    },
  },
];
