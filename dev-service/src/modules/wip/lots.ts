import type { Db } from '../../db/database.ts';
import { formatMilli } from './milli.ts';

// The rows that count: a centre's operational lots, and an order's summary rows only where that order has
// no operational rows at the same centre (both describe the same physical quantity).
const COUNTED = `
  SELECT l.* FROM wip_lots l
   WHERE l.organization_id = ?
     AND (l.record_kind = 'operational'
          OR NOT EXISTS (SELECT 1 FROM wip_lots o
                          WHERE o.organization_id = l.organization_id AND o.work_center_id = l.work_center_id
                            AND o.order_number = l.order_number AND o.record_kind = 'operational'))`;

export interface LotRow {
  id: number;
  order_number: string;
  location_name: string;
  qty: string;
  label_code: string;
  age_hours: number | null;
}

/** Hours since a lot's start, one decimal; null when the start is unknown or unreadable. */
export function ageHours(startedAt: string | null, now: number): number | null {
  if (startedAt === null) return null;
  const t = Date.parse(startedAt);
  if (Number.isNaN(t)) return null;
  return Math.round(((now - t) / 3_600_000) * 10) / 10;
}

export function countLots(db: Db, org: number): number {
  return (db.prepare(`SELECT COUNT(*) AS n FROM (${COUNTED})`).get(org) as { n: number }).n;
}

export function listLots(db: Db, org: number, now: number, limit: number, offset: number): LotRow[] {
  const rows = db
    .prepare(`SELECT id, order_number, location_name, qty_milli, label_code, started_at FROM (${COUNTED}) ORDER BY id LIMIT ? OFFSET ?`)
    .all(org, limit, offset) as { id: number; order_number: string; location_name: string; qty_milli: number; label_code: string; started_at: string | null }[];
  return rows.map((r) => ({
    id: r.id,
    order_number: r.order_number,
    location_name: r.location_name,
    qty: formatMilli(r.qty_milli),
    label_code: r.label_code,
    age_hours: ageHours(r.started_at, now),
  }));
}

export interface Occupancy {
  work_center: number;
  code: string;
  name: string;
  occupied: string;
  free: string | null;
  cap: number | null;
  rows: { lot: string; order: string; qty: string; state: string }[];
}

/** Occupied quantity per work centre that has a buffer, summed in SQLite over the counted rows. */
export function occupancy(db: Db, org: number): Occupancy[] {
  const buffers = db
    .prepare(
      `SELECT b.work_center_id AS work_center, c.code, c.name, b.cap_milli,
              COALESCE((SELECT SUM(q.qty_milli) FROM (${COUNTED}) q WHERE q.work_center_id = b.work_center_id), 0) AS occupied_milli
         FROM wip_buffers b JOIN work_centers c ON c.id = b.work_center_id
         JOIN workshops w ON w.id = c.workshop_id JOIN sites s ON s.id = w.site_id
        WHERE s.organization_id = ? ORDER BY c.code, c.id`,
    )
    .all(org, org) as { work_center: number; code: string; name: string; cap_milli: number | null; occupied_milli: number }[];
  const rowsOf = db.prepare(`SELECT label_code, order_number, qty_milli, state FROM (${COUNTED}) WHERE work_center_id = ? ORDER BY id`);
  return buffers.map((b) => ({
    work_center: b.work_center,
    code: b.code,
    name: b.name,
    occupied: formatMilli(b.occupied_milli),
    free: b.cap_milli === null ? null : formatMilli(Math.max(0, b.cap_milli - b.occupied_milli)),
    cap: b.cap_milli === null ? null : b.cap_milli / 1000,
    rows: (rowsOf.all(org, b.work_center) as { label_code: string; order_number: string; qty_milli: number; state: string }[]).map((r) => ({
      lot: r.label_code,
      order: r.order_number,
      qty: formatMilli(r.qty_milli),
      state: r.state,
    })),
  }));
}
