import type { Migration } from '../../db/migrations.ts';

// The plan workspace's own tables. The first version reshapes the frame's early production tables:
// orders gain steps, commitment, a route card and planning parameters; plans may belong to the
// head contour (no plant) and keep their calculations as numbered revisions.
export const planningMigrations: Migration[] = [
  {
    version: 1,
    name: 'orders with steps and commitment, plans with revisions, machines and calendars',
    up(db) {
      db.exec(`
        DROP TABLE production_plan_lines;
        DROP TABLE production_plans;
        CREATE TABLE production_orders_next (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          number TEXT NOT NULL,
          item_id INTEGER NOT NULL REFERENCES items(id),
          quantity TEXT NOT NULL,
          status TEXT NOT NULL DEFAULT 'draft'
            CHECK (status IN ('draft','planned','in_progress','done','cancelled')),
          commitment_status TEXT NOT NULL DEFAULT 'released'
            CHECK (commitment_status IN ('scenario','confirmed','released')),
          tech_card_id INTEGER REFERENCES tech_cards(id),
          customer TEXT,
          notes TEXT NOT NULL DEFAULT '',
          due_date TEXT,
          priority INTEGER NOT NULL DEFAULT 100 CHECK (priority BETWEEN 0 AND 32767),
          urgency INTEGER NOT NULL DEFAULT 100 CHECK (urgency BETWEEN 0 AND 32767),
          parameters_serial INTEGER NOT NULL DEFAULT 1,
          created_at TEXT NOT NULL,
          UNIQUE (organization_id, number)
        );
        INSERT INTO production_orders_next (id, organization_id, site_id, number, item_id, quantity, status,
            customer, due_date, created_at)
          SELECT id, organization_id, site_id, number, item_id, quantity,
                 CASE status WHEN 'released' THEN 'planned' WHEN 'completed' THEN 'done'
                   WHEN 'in_progress' THEN 'in_progress' WHEN 'planned' THEN 'planned'
                   WHEN 'cancelled' THEN 'cancelled' ELSE 'draft' END,
                 customer, due_date, created_at FROM production_orders;
        DROP TABLE production_orders;
        ALTER TABLE production_orders_next RENAME TO production_orders;

        -- One row per routing step of an order, copied from its card when the route is fixed.
        CREATE TABLE order_steps (
          id INTEGER PRIMARY KEY,
          order_id INTEGER NOT NULL REFERENCES production_orders(id) ON DELETE CASCADE,
          position INTEGER NOT NULL,
          status TEXT NOT NULL DEFAULT 'queue' CHECK (status IN ('queue','in_progress','done','blocked','scrap')),
          source_step_id INTEGER,
          source_element_id INTEGER,
          name TEXT NOT NULL,
          work_center_id INTEGER REFERENCES work_centers(id),
          setup_minutes TEXT NOT NULL,
          unit_minutes TEXT NOT NULL,
          UNIQUE (order_id, position)
        );

        CREATE TABLE machines (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          work_center_id INTEGER NOT NULL REFERENCES work_centers(id),
          code TEXT NOT NULL,
          name TEXT NOT NULL,
          machine_kind TEXT NOT NULL,
          status TEXT NOT NULL DEFAULT 'idle' CHECK (status IN ('idle','running','pm','down','repair')),
          is_active INTEGER NOT NULL DEFAULT 1,
          UNIQUE (organization_id, code)
        );

        -- Working time: one calendar per plant (site) or per workshop; a workshop calendar wins.
        CREATE TABLE work_calendars (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER REFERENCES sites(id),
          workshop_id INTEGER REFERENCES workshops(id),
          timezone TEXT NOT NULL,
          weekdays TEXT NOT NULL DEFAULT '12345',
          shift_start_min INTEGER NOT NULL CHECK (shift_start_min BETWEEN 0 AND 1439),
          shift_end_min INTEGER NOT NULL CHECK (shift_end_min BETWEEN 1 AND 1440),
          CHECK (shift_end_min > shift_start_min)
        );
        CREATE TABLE calendar_exceptions (
          calendar_id INTEGER NOT NULL REFERENCES work_calendars(id) ON DELETE CASCADE,
          day TEXT NOT NULL,
          is_working INTEGER NOT NULL,
          PRIMARY KEY (calendar_id, day)
        );

        CREATE TABLE production_plans (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER REFERENCES sites(id),
          name TEXT NOT NULL,
          horizon_start TEXT NOT NULL,
          horizon_end TEXT NOT NULL,
          mode TEXT NOT NULL CHECK (mode IN ('on_time','min_changeovers')),
          is_active INTEGER NOT NULL DEFAULT 1,
          created_at TEXT NOT NULL,
          CHECK (horizon_end >= horizon_start)
        );
        CREATE TABLE plan_order_links (
          plan_id INTEGER NOT NULL REFERENCES production_plans(id) ON DELETE CASCADE,
          order_id INTEGER NOT NULL REFERENCES production_orders(id),
          PRIMARY KEY (plan_id, order_id)
        );
        -- Every calculation is kept; publishing stamps one of them with the next version number.
        CREATE TABLE plan_revisions (
          id INTEGER PRIMARY KEY,
          plan_id INTEGER NOT NULL REFERENCES production_plans(id) ON DELETE CASCADE,
          computed_at TEXT NOT NULL,
          mode TEXT NOT NULL,
          result TEXT NOT NULL,
          blocking INTEGER NOT NULL,
          published_number INTEGER,
          published_at TEXT,
          UNIQUE (plan_id, published_number)
        );
        CREATE TABLE plan_pins (
          plan_id INTEGER NOT NULL REFERENCES production_plans(id) ON DELETE CASCADE,
          step_id INTEGER NOT NULL REFERENCES order_steps(id),
          pinned_start TEXT NOT NULL,
          note TEXT NOT NULL,
          PRIMARY KEY (plan_id, step_id)
        );
        CREATE TABLE plan_machine_overrides (
          plan_id INTEGER NOT NULL REFERENCES production_plans(id) ON DELETE CASCADE,
          step_id INTEGER NOT NULL REFERENCES order_steps(id),
          machine_id INTEGER NOT NULL REFERENCES machines(id),
          PRIMARY KEY (plan_id, step_id)
        );
      `);
    },
  },
  {
    version: 2,
    name: 'one-off works of a plan',
    up(db) {
      db.exec(`
        CREATE TABLE plan_manual_works (
          id INTEGER PRIMARY KEY,
          plan_id INTEGER NOT NULL REFERENCES production_plans(id) ON DELETE CASCADE,
          name TEXT NOT NULL,
          start_at TEXT NOT NULL,
          end_at TEXT NOT NULL,
          published INTEGER NOT NULL DEFAULT 0,
          equipment_id INTEGER REFERENCES machines(id),
          work_center_id INTEGER REFERENCES work_centers(id),
          assignee_ids TEXT NOT NULL DEFAULT '[]',
          CHECK (end_at > start_at)
        );
      `);
    },
  },
  {
    version: 3,
    name: 'plant changes of general plans and their commands',
    up(db) {
      db.exec(`
        -- A plant's change of its part of a general plan, prepared in a working copy (a plan of the plant).
        CREATE TABLE plan_site_amendments (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          actor_id INTEGER NOT NULL REFERENCES users(id),
          parent_plan_id INTEGER NOT NULL REFERENCES production_plans(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          base_revision_id INTEGER NOT NULL REFERENCES plan_revisions(id),
          draft_plan_id INTEGER NOT NULL UNIQUE REFERENCES production_plans(id),
          state TEXT NOT NULL DEFAULT 'editing' CHECK (state IN ('editing','submitted','approved','rejected','published')),
          reason TEXT NOT NULL DEFAULT '',
          before_json TEXT NOT NULL,
          proposal_json TEXT,
          calculated_revision_id INTEGER REFERENCES plan_revisions(id),
          receipt_command_id TEXT,
          submit_command_id TEXT,
          submitted_by INTEGER REFERENCES users(id),
          submit_body_hash TEXT,
          decided_by INTEGER REFERENCES users(id),
          created_at TEXT NOT NULL
        );
        CREATE INDEX plan_site_amendments_site ON plan_site_amendments (organization_id, site_id, id);
        -- Every accepted command with its receipt; a repeated key answers from here and writes nothing.
        CREATE TABLE plan_site_amendment_commands (
          command_id TEXT PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          actor_id INTEGER NOT NULL REFERENCES users(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          amendment_id INTEGER NOT NULL REFERENCES plan_site_amendments(id),
          purpose TEXT NOT NULL,
          body_hash TEXT NOT NULL,
          receipt TEXT NOT NULL
        );
      `);
    },
  },
];
