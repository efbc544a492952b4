import { randomBytes } from 'node:crypto';
import type Database from 'better-sqlite3';

export interface Migration {
  version: number;
  name: string;
  up(db: Database.Database): void;
}

// Append only: a released migration is never edited, a change gets a new version.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'organisations, users, memberships and sessions',
    up(db) {
      db.exec(`
        CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
        CREATE TABLE organizations (
          id INTEGER PRIMARY KEY,
          name TEXT NOT NULL,
          inn TEXT,
          timezone TEXT NOT NULL DEFAULT 'Europe/Moscow',
          created_at TEXT NOT NULL
        );
        CREATE TABLE sites (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          name TEXT NOT NULL,
          code TEXT NOT NULL,
          address TEXT,
          is_active INTEGER NOT NULL DEFAULT 1,
          UNIQUE (organization_id, code)
        );
        CREATE TABLE users (
          id INTEGER PRIMARY KEY,
          username TEXT NOT NULL UNIQUE,
          display_name TEXT NOT NULL,
          email TEXT,
          password_hash TEXT NOT NULL,
          must_change_password INTEGER NOT NULL DEFAULT 0,
          is_active INTEGER NOT NULL DEFAULT 1,
          password_changed_at TEXT,
          created_at TEXT NOT NULL
        );
        CREATE TABLE memberships (
          id INTEGER PRIMARY KEY,
          user_id INTEGER NOT NULL REFERENCES users(id),
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          position INTEGER NOT NULL DEFAULT 0,
          role TEXT NOT NULL,
          roles TEXT NOT NULL DEFAULT '[]',
          is_admin INTEGER NOT NULL DEFAULT 0,
          permissions TEXT NOT NULL DEFAULT '[]',
          capabilities TEXT NOT NULL DEFAULT '[]',
          home_path TEXT NOT NULL DEFAULT '/',
          can_overview INTEGER NOT NULL DEFAULT 0,
          planning_scope TEXT NOT NULL DEFAULT 'organization',
          flags TEXT NOT NULL DEFAULT '{}',
          guide_dismissed INTEGER NOT NULL DEFAULT 0,
          UNIQUE (user_id, organization_id)
        );
        -- Site lists of a membership: list is a plain list name (dashboard, document, ...) or
        -- "purpose:<name>" with permission '' for view access or the permission name.
        CREATE TABLE membership_sites (
          membership_id INTEGER NOT NULL REFERENCES memberships(id) ON DELETE CASCADE,
          list TEXT NOT NULL,
          permission TEXT NOT NULL DEFAULT '',
          site_id INTEGER NOT NULL REFERENCES sites(id),
          PRIMARY KEY (membership_id, list, permission, site_id)
        );
        CREATE TABLE sessions (
          id TEXT PRIMARY KEY,
          user_id INTEGER NOT NULL REFERENCES users(id),
          created_at INTEGER NOT NULL,
          revoked_at INTEGER,
          origin TEXT NOT NULL DEFAULT 'password'
        );
        CREATE INDEX sessions_user ON sessions(user_id);
        CREATE TABLE refresh_tokens (
          token_hash TEXT PRIMARY KEY,
          session_id TEXT NOT NULL REFERENCES sessions(id),
          issued_at INTEGER NOT NULL,
          expires_at INTEGER NOT NULL,
          rotated_at INTEGER
        );
        CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
      `);
      db.prepare('INSERT INTO settings (key, value) VALUES (?, ?)').run(
        'token_secret',
        randomBytes(32).toString('base64url'),
      );
    },
  },
  {
    version: 2,
    name: 'desktop sign-in hand-off codes',
    up(db) {
      db.exec(`
        CREATE TABLE desktop_handoffs (
          code TEXT PRIMARY KEY,
          challenge TEXT NOT NULL,
          created_at INTEGER NOT NULL,
          expires_at INTEGER NOT NULL,
          state TEXT NOT NULL CHECK (state IN ('pending','approved','denied','cancelled','used')),
          user_id INTEGER REFERENCES users(id),
          organization_id INTEGER REFERENCES organizations(id),
          decided_at INTEGER,
          last_poll_at INTEGER
        );
      `);
    },
  },
  {
    version: 3,
    name: 'factory structure, people, catalogue, production and stock',
    up(db) {
      db.exec(`
        CREATE TABLE workshops (
          id INTEGER PRIMARY KEY,
          site_id INTEGER NOT NULL REFERENCES sites(id),
          name TEXT NOT NULL,
          code TEXT NOT NULL,
          UNIQUE (site_id, code)
        );
        CREATE TABLE work_centers (
          id INTEGER PRIMARY KEY,
          workshop_id INTEGER NOT NULL REFERENCES workshops(id),
          name TEXT NOT NULL,
          code TEXT NOT NULL,
          kind TEXT NOT NULL,
          capacity_hours_per_shift TEXT NOT NULL DEFAULT '8',
          UNIQUE (workshop_id, code)
        );
        CREATE TABLE employees (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER REFERENCES sites(id),
          workshop_id INTEGER REFERENCES workshops(id),
          user_id INTEGER REFERENCES users(id),
          personnel_number TEXT NOT NULL,
          full_name TEXT NOT NULL,
          position TEXT NOT NULL,
          grade INTEGER,
          hired_on TEXT,
          UNIQUE (organization_id, personnel_number)
        );
        CREATE TABLE items (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          kind TEXT NOT NULL CHECK (kind IN ('product','assembly','part','material','purchased')),
          code TEXT NOT NULL,
          name TEXT NOT NULL,
          unit TEXT NOT NULL,
          drawing_number TEXT,
          UNIQUE (organization_id, code)
        );
        CREATE TABLE bom_lines (
          id INTEGER PRIMARY KEY,
          parent_item_id INTEGER NOT NULL REFERENCES items(id),
          component_item_id INTEGER NOT NULL REFERENCES items(id),
          quantity TEXT NOT NULL,
          position INTEGER NOT NULL,
          UNIQUE (parent_item_id, position)
        );
        CREATE TABLE tech_cards (
          id INTEGER PRIMARY KEY,
          site_id INTEGER NOT NULL REFERENCES sites(id),
          item_id INTEGER NOT NULL REFERENCES items(id),
          number TEXT NOT NULL,
          revision INTEGER NOT NULL DEFAULT 1,
          status TEXT NOT NULL DEFAULT 'approved',
          UNIQUE (site_id, number, revision)
        );
        CREATE TABLE tech_card_operations (
          id INTEGER PRIMARY KEY,
          tech_card_id INTEGER NOT NULL REFERENCES tech_cards(id),
          number TEXT NOT NULL,
          name TEXT NOT NULL,
          work_center_id INTEGER REFERENCES work_centers(id),
          setup_minutes TEXT NOT NULL,
          unit_minutes TEXT NOT NULL,
          UNIQUE (tech_card_id, number)
        );
        CREATE TABLE production_orders (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          number TEXT NOT NULL,
          item_id INTEGER NOT NULL REFERENCES items(id),
          quantity TEXT NOT NULL,
          status TEXT NOT NULL,
          customer TEXT,
          due_date TEXT NOT NULL,
          created_at TEXT NOT NULL,
          UNIQUE (organization_id, number)
        );
        CREATE TABLE production_plans (
          id INTEGER PRIMARY KEY,
          site_id INTEGER NOT NULL REFERENCES sites(id),
          name TEXT NOT NULL,
          period_start TEXT NOT NULL,
          period_end TEXT NOT NULL,
          status TEXT NOT NULL
        );
        CREATE TABLE production_plan_lines (
          id INTEGER PRIMARY KEY,
          plan_id INTEGER NOT NULL REFERENCES production_plans(id),
          order_id INTEGER REFERENCES production_orders(id),
          item_id INTEGER NOT NULL REFERENCES items(id),
          quantity TEXT NOT NULL,
          due_date TEXT NOT NULL
        );
        CREATE TABLE warehouses (
          id INTEGER PRIMARY KEY,
          site_id INTEGER NOT NULL REFERENCES sites(id),
          name TEXT NOT NULL,
          code TEXT NOT NULL,
          UNIQUE (site_id, code)
        );
        CREATE TABLE stock_balances (
          warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
          item_id INTEGER NOT NULL REFERENCES items(id),
          bin TEXT NOT NULL DEFAULT '',
          quantity TEXT NOT NULL,
          PRIMARY KEY (warehouse_id, item_id, bin)
        );
      `);
    },
  },
  {
    version: 4,
    name: 'navigation choices of an organisation',
    up(db) {
      db.exec(`
        CREATE TABLE navigation_choices (
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          key TEXT NOT NULL,
          visible INTEGER NOT NULL,
          updated_at TEXT NOT NULL,
          PRIMARY KEY (organization_id, key)
        );
      `);
    },
  },
  {
    version: 5,
    name: 'command receipts',
    up(db) {
      // One row per keyed command: the service's own record of its outcome, so that a repeat
      // with the same key is answered from here instead of being applied twice.
      db.exec(`
        CREATE TABLE command_receipts (
          resource TEXT NOT NULL,
          command_id TEXT NOT NULL,
          action TEXT NOT NULL,
          state TEXT NOT NULL CHECK (state IN ('committed','rejected')),
          code TEXT,
          reason TEXT,
          actor_id INTEGER NOT NULL REFERENCES users(id),
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER REFERENCES sites(id),
          target_id INTEGER,
          target TEXT NOT NULL,
          body_hash TEXT NOT NULL,
          result TEXT,
          extra TEXT NOT NULL DEFAULT '{}',
          status INTEGER NOT NULL,
          created_at TEXT NOT NULL,
          PRIMARY KEY (resource, command_id)
        );
      `);
    },
  },
];
