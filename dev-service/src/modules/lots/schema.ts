import type { Migration } from '../../db/migrations.ts';

// Lots of an order on the shop floor, the route links between work centres, the transfers of lots
// along them and the pull batches authorised for running steps. Quantities are thousandths.
// These lots are the order's work in progress between steps; the stock module's production_lots
// are the finished lots accepted for receipt into a warehouse, a table of its own.
export const lotsMigrations: Migration[] = [
  {
    version: 1,
    name: 'order lots, route links, internal transfers and pull batches',
    up(db) {
      db.exec(`
        CREATE TABLE order_lots (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          order_id INTEGER NOT NULL REFERENCES production_orders(id) ON DELETE CASCADE,
          step_id INTEGER REFERENCES order_steps(id) ON DELETE SET NULL,
          code TEXT NOT NULL,
          qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
          status TEXT NOT NULL CHECK (status IN ('wip','good','rework','scrap','consumed')),
          created_at TEXT NOT NULL,
          UNIQUE (organization_id, code)
        );
        CREATE INDEX order_lots_order ON order_lots(order_id);
        CREATE TABLE order_lot_parents (
          lot_id INTEGER NOT NULL REFERENCES order_lots(id) ON DELETE CASCADE,
          parent_id INTEGER NOT NULL REFERENCES order_lots(id) ON DELETE CASCADE,
          PRIMARY KEY (lot_id, parent_id)
        );
        CREATE TABLE interop_links (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          from_center_id INTEGER NOT NULL REFERENCES work_centers(id),
          to_center_id INTEGER NOT NULL REFERENCES work_centers(id),
          transport TEXT NOT NULL,
          move_time_min INTEGER NOT NULL CHECK (move_time_min >= 0),
          CHECK (from_center_id <> to_center_id)
        );
        CREATE TABLE internal_transfers (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          lot_id INTEGER NOT NULL REFERENCES order_lots(id),
          route_link_id INTEGER NOT NULL REFERENCES interop_links(id),
          qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
          notes TEXT NOT NULL DEFAULT '',
          status TEXT NOT NULL CHECK (status IN ('in_transit','received','cancelled')),
          idempotency_key TEXT NOT NULL,
          dispatched_by INTEGER NOT NULL REFERENCES users(id),
          dispatched_at TEXT NOT NULL,
          received_at TEXT,
          UNIQUE (organization_id, idempotency_key)
        );
        CREATE INDEX internal_transfers_lot ON internal_transfers(lot_id);
        CREATE TABLE pull_batches (
          id INTEGER PRIMARY KEY,
          step_id INTEGER NOT NULL REFERENCES order_steps(id) ON DELETE CASCADE,
          qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
          total_milli INTEGER NOT NULL CHECK (total_milli >= qty_milli),
          idempotency_key TEXT NOT NULL UNIQUE,
          actor_id INTEGER NOT NULL REFERENCES users(id),
          created_at TEXT NOT NULL
        );
        -- The running total the order card shows; kept in the same transaction as each batch.
        ALTER TABLE order_steps ADD COLUMN pull_authorized_milli INTEGER NOT NULL DEFAULT 0;
      `);
    },
  },
  {
    version: 2,
    name: 'execution detail of orders',
    up(db) {
      // How far an order's quantities and lots can be traced: "native" for orders run on this ledger,
      // "legacy" for orders carried over from the earlier model.
      // The orders module now adds the column itself; only databases made before that lack it here.
      const columns = db.prepare('PRAGMA table_info(production_orders)').all() as { name: string }[];
      if (!columns.some((c) => c.name === 'execution_detail')) {
        db.exec("ALTER TABLE production_orders ADD COLUMN execution_detail TEXT NOT NULL DEFAULT 'native' CHECK (execution_detail <> '')");
      }
    },
  },
];
