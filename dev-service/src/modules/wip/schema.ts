import type { Migration } from '../../db/migrations.ts';

// Quantities are integers of thousandths ("_milli"), so sums in SQL stay exact.
export const migrations: Migration[] = [
  {
    version: 1,
    name: 'work in progress, buffer caps, andon signals, personal inbox',
    up(db) {
      db.exec(`
        CREATE TABLE wip_lots (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          work_center_id INTEGER NOT NULL REFERENCES work_centers(id),
          order_number TEXT NOT NULL,
          location_name TEXT NOT NULL,
          label_code TEXT NOT NULL,
          qty_milli INTEGER NOT NULL CHECK (qty_milli >= 0),
          state TEXT NOT NULL CHECK (state IN ('queue','processing','good','scrap','quarantine')),
          -- 'operational' rows are lots; a 'summary' row is an order's total at a centre and counts only
          -- where the order has no operational rows there.
          record_kind TEXT NOT NULL CHECK (record_kind IN ('operational','summary')),
          started_at TEXT
        );
        CREATE INDEX wip_lots_org ON wip_lots (organization_id, work_center_id, order_number);
        CREATE TABLE wip_buffers (
          work_center_id INTEGER PRIMARY KEY REFERENCES work_centers(id),
          cap_milli INTEGER CHECK (cap_milli IS NULL OR cap_milli > 0)
        );
        CREATE TABLE andon_signals (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          work_center_id INTEGER REFERENCES work_centers(id),
          title TEXT NOT NULL,
          status TEXT NOT NULL CHECK (status IN ('open','ack','resolved')),
          escalate_after_min INTEGER NOT NULL CHECK (escalate_after_min > 0),
          created_at TEXT NOT NULL,
          acked_by INTEGER REFERENCES users(id),
          acked_at TEXT,
          resolved_by INTEGER REFERENCES users(id),
          resolved_at TEXT
        );
        CREATE INDEX andon_signals_org ON andon_signals (organization_id, id);
        CREATE TABLE inbox_messages (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          recipient_id INTEGER NOT NULL REFERENCES users(id),
          title TEXT NOT NULL,
          body TEXT NOT NULL,
          created_at TEXT NOT NULL,
          read_at TEXT
        );
        CREATE INDEX inbox_messages_recipient ON inbox_messages (recipient_id, organization_id, id);
      `);
    },
  },
  {
    version: 2,
    name: 'lots in id order per organisation',
    up(db) {
      // Pages of the lot list walk this index instead of sorting the organisation's lots for every page.
      db.exec('CREATE INDEX wip_lots_org_id ON wip_lots (organization_id, id)');
    },
  },
];
