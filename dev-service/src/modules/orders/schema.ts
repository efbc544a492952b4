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
  {
    version: 2,
    name: 'quantity facts of order steps',
    up(db) {
      db.exec(`
        -- The ledger of a step's quantities in thousandths; balances are sums over it, never stored.
        CREATE TABLE order_step_quantity_facts (
          id INTEGER PRIMARY KEY,
          step_id INTEGER NOT NULL REFERENCES order_steps(id) ON DELETE CASCADE,
          kind TEXT NOT NULL CHECK (kind IN ('good','scrap','rework','transfer','shortfall')),
          qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
          source_lot INTEGER,
          reason TEXT NOT NULL DEFAULT '',
          idempotency_key TEXT NOT NULL UNIQUE,
          actor_id INTEGER NOT NULL REFERENCES users(id),
          created_at TEXT NOT NULL
        );
        CREATE INDEX order_step_quantity_facts_step ON order_step_quantity_facts(step_id);
      `);
    },
  },
  {
    version: 3,
    name: 'order list order, execution detail and component orders',
    up(db) {
      db.exec(`
        -- The order list pages by due date (undated last), then id; the index spares a sort of every order per page.
        CREATE INDEX production_orders_list ON production_orders(organization_id, COALESCE(due_date, '9999-12-31'), id);
        -- The board and the plan read an organisation's orders in id order; this keeps that a walk, not a sort.
        CREATE INDEX production_orders_by_id ON production_orders(organization_id, id);
        -- A component order made for another order's assembly.
        ALTER TABLE production_orders ADD COLUMN parent_order_id INTEGER REFERENCES production_orders(id);
        CREATE INDEX production_orders_parent ON production_orders(parent_order_id) WHERE parent_order_id IS NOT NULL;
      `);
      // Orders carried over from the former model keep how far their quantities can be trusted.
      // The lots module's second migration added this column to databases made before this one.
      const columns = db.prepare('PRAGMA table_info(production_orders)').all() as { name: string }[];
      if (!columns.some((c) => c.name === 'execution_detail')) {
        db.exec("ALTER TABLE production_orders ADD COLUMN execution_detail TEXT NOT NULL DEFAULT 'native' CHECK (execution_detail <> '')");
      }
    },
  },
  {
    version: 4,
    name: 'plant order list order',
    up(db) {
      // A plant's order list pages by the same order as the organisation's, walking only the plant's rows.
      db.exec("CREATE INDEX production_orders_plant_list ON production_orders(organization_id, site_id, COALESCE(due_date, '9999-12-31'), id)");
    },
  },
];
