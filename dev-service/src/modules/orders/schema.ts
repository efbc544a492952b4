import type { Migration } from '../../db/migrations.ts';

// Execution of order steps on top of the plan workspace's orders and steps: who works a step,
// when it started and finished, why it was stopped; and the shift roster that assignment checks.
// Columns are only added; the planning module's tables keep their shape.
export const ordersMigrations: Migration[] = [
  {
    version: 1,
    name: 'step execution and the shift roster',
    up(db) {
      db.exec(`
        ALTER TABLE order_steps ADD COLUMN assignee_employee_id INTEGER REFERENCES employees(id);
        ALTER TABLE order_steps ADD COLUMN assigned_for_at TEXT;
        ALTER TABLE order_steps ADD COLUMN started_at TEXT;
        ALTER TABLE order_steps ADD COLUMN finished_at TEXT;
        ALTER TABLE order_steps ADD COLUMN actual_minutes INTEGER;
        ALTER TABLE order_steps ADD COLUMN block_title TEXT;
        -- One current shift per employee; without a row nobody may be assigned to a step.
        CREATE TABLE employee_shifts (
          employee_id INTEGER PRIMARY KEY REFERENCES employees(id) ON DELETE CASCADE,
          name TEXT NOT NULL,
          start_min INTEGER NOT NULL CHECK (start_min BETWEEN 0 AND 1439),
          end_min INTEGER NOT NULL CHECK (end_min BETWEEN 1 AND 1440)
        );
      `);
    },
  },
];
