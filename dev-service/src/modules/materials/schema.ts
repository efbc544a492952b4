import type { Migration } from '../../db/migrations.ts';

// Quantities are integers of thousandths ("_milli"); a movement's delta carries its sign.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'bins, stock items, suppliers, movements, transfers, counts, holds, lots and residual needs',
    up(db) {
      db.exec(`
        DROP TABLE stock_balances;
        CREATE TABLE warehouse_bins (
          id INTEGER PRIMARY KEY,
          warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
          parent_id INTEGER REFERENCES warehouse_bins(id),
          code TEXT NOT NULL,
          name TEXT NOT NULL,
          is_active INTEGER NOT NULL DEFAULT 1,
          UNIQUE (warehouse_id, code)
        );
        CREATE TABLE stock_items (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER REFERENCES sites(id),
          catalog_item_id INTEGER REFERENCES items(id),
          code TEXT NOT NULL,
          name TEXT NOT NULL,
          unit TEXT NOT NULL,
          is_active INTEGER NOT NULL DEFAULT 1,
          UNIQUE (organization_id, code)
        );
        CREATE TABLE suppliers (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          name TEXT NOT NULL,
          inn TEXT,
          is_active INTEGER NOT NULL DEFAULT 1
        );
        -- Lots accepted by quality after the last operation of an order, waiting for their finished receipt.
        CREATE TABLE production_lots (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          order_id INTEGER NOT NULL REFERENCES production_orders(id),
          item_id INTEGER NOT NULL REFERENCES stock_items(id),
          code TEXT NOT NULL,
          accepted_milli INTEGER NOT NULL CHECK (accepted_milli > 0)
        );
        CREATE TABLE stock_movements (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
          item_id INTEGER NOT NULL REFERENCES stock_items(id),
          bin_id INTEGER REFERENCES warehouse_bins(id),
          kind TEXT NOT NULL CHECK (kind IN ('receipt','finished_receipt','issue','return','writeoff',
                                              'transfer_out','transfer_in','inventory_gain','inventory_loss')),
          delta_milli INTEGER NOT NULL CHECK (delta_milli <> 0),
          reference TEXT NOT NULL DEFAULT '',
          idempotency_key TEXT NOT NULL,
          order_id INTEGER REFERENCES production_orders(id),
          production_lot_id INTEGER REFERENCES production_lots(id),
          source_issue_id INTEGER REFERENCES stock_movements(id),
          supplier_id INTEGER REFERENCES suppliers(id),
          created_by INTEGER REFERENCES users(id),
          created_at TEXT NOT NULL,
          UNIQUE (organization_id, idempotency_key)
        );
        CREATE INDEX stock_movements_place ON stock_movements(warehouse_id, item_id, bin_id);
        CREATE INDEX stock_movements_item ON stock_movements(item_id);
        CREATE INDEX stock_movements_journal ON stock_movements(organization_id, id);
        CREATE INDEX stock_movements_source ON stock_movements(source_issue_id);
        -- Balances are never stored: they are the sum of the movements.
        CREATE VIEW stock_balances AS
          SELECT warehouse_id, item_id, bin_id, SUM(delta_milli) AS qty_milli
            FROM stock_movements GROUP BY warehouse_id, item_id, bin_id;
        CREATE TABLE stock_transfers (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          source_id INTEGER NOT NULL REFERENCES warehouses(id),
          destination_id INTEGER NOT NULL REFERENCES warehouses(id),
          source_bin_id INTEGER REFERENCES warehouse_bins(id),
          destination_bin_id INTEGER REFERENCES warehouse_bins(id),
          item_id INTEGER NOT NULL REFERENCES stock_items(id),
          qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
          reference TEXT NOT NULL,
          idempotency_key TEXT NOT NULL,
          status TEXT NOT NULL CHECK (status IN ('in_transit','received')),
          outbound_id INTEGER NOT NULL REFERENCES stock_movements(id),
          inbound_id INTEGER REFERENCES stock_movements(id),
          UNIQUE (organization_id, idempotency_key)
        );
        CREATE TABLE inventory_counts (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
          bin_id INTEGER REFERENCES warehouse_bins(id),
          item_id INTEGER NOT NULL REFERENCES stock_items(id),
          counted_milli INTEGER NOT NULL CHECK (counted_milli >= 0),
          book_milli INTEGER NOT NULL,
          reason TEXT NOT NULL,
          idempotency_key TEXT NOT NULL,
          movement_id INTEGER REFERENCES stock_movements(id),
          UNIQUE (organization_id, idempotency_key)
        );
        CREATE TABLE stock_holds (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
          item_id INTEGER NOT NULL REFERENCES stock_items(id),
          qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
          disposed_milli INTEGER NOT NULL DEFAULT 0 CHECK (disposed_milli >= 0 AND disposed_milli <= qty_milli),
          status TEXT NOT NULL CHECK (status IN ('quarantine','blocked','rejected','released','disposed')),
          reason TEXT NOT NULL,
          source TEXT NOT NULL DEFAULT '',
          decision_reason TEXT NOT NULL DEFAULT '',
          decision_key TEXT,
          idempotency_key TEXT NOT NULL,
          created_at TEXT NOT NULL,
          UNIQUE (organization_id, idempotency_key)
        );
        CREATE TABLE hold_disposals (
          idempotency_key TEXT NOT NULL,
          hold_id INTEGER NOT NULL REFERENCES stock_holds(id),
          movement_id INTEGER NOT NULL REFERENCES stock_movements(id),
          PRIMARY KEY (hold_id, idempotency_key)
        );
        -- Open supply the needs calculation may count on (a document number, a quantity, an expected date).
        CREATE TABLE expected_supplies (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          item_id INTEGER NOT NULL REFERENCES stock_items(id),
          number TEXT NOT NULL,
          qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
          expected_date TEXT
        );
        CREATE TABLE procurement_needs (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          site_id INTEGER NOT NULL REFERENCES sites(id),
          status TEXT NOT NULL CHECK (status IN ('open','cancelled')),
          calculation_version INTEGER NOT NULL,
          reason TEXT NOT NULL,
          order_id INTEGER NOT NULL REFERENCES production_orders(id),
          item_id INTEGER NOT NULL REFERENCES stock_items(id),
          need_by TEXT,
          gross_milli INTEGER NOT NULL,
          covered_stock_milli INTEGER NOT NULL,
          covered_supply_milli INTEGER NOT NULL,
          shortage_milli INTEGER NOT NULL
        );
        CREATE TABLE procurement_need_coverage (
          need_id INTEGER NOT NULL REFERENCES procurement_needs(id) ON DELETE CASCADE,
          supply_id INTEGER NOT NULL REFERENCES expected_supplies(id),
          qty_milli INTEGER NOT NULL,
          PRIMARY KEY (need_id, supply_id)
        );
      `);
    },
  },
  {
    version: 2,
    name: 'stock reservations under production orders',
    up(db) {
      db.exec(`
        -- One reservation per warehouse, item and order; its quantity is the final total, its revision counts changes.
        CREATE TABLE stock_reservations (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
          item_id INTEGER NOT NULL REFERENCES stock_items(id),
          order_id INTEGER NOT NULL REFERENCES production_orders(id),
          qty_milli INTEGER NOT NULL CHECK (qty_milli >= 0),
          revision INTEGER NOT NULL DEFAULT 0 CHECK (revision >= 0),
          UNIQUE (warehouse_id, item_id, order_id)
        );
      `);
    },
  },
];
