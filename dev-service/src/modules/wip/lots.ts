import type { Db } from '../../db/database.ts';
import { formatMilli } from './milli.ts';

// The rows that count: a centre's operational lots, and an order's summary rows only where that order has
// no operational rows at the same centre (both describe the same physical quantity).
const COUNTED_WHERE = `
  l.organization_id = ?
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
  return (db.prepare(`SELECT COUNT(*) AS n FROM wip_lots l WHERE ${COUNTED_WHERE}`).get(org) as { n: number }).n;
}

export function listLots(db: Db, org: number, now: number, limit: number, offset: number): LotRow[] {
  const rows = db
    .prepare(`SELECT l.id, l.order_number, l.location_name, l.qty_milli, l.label_code, l.started_at FROM wip_lots l
               WHERE ${COUNTED_WHERE} ORDER BY l.id LIMIT ? OFFSET ?`)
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
      `SELECT b.work_center_id AS work_center, c.code, c.name, b.cap_milli
         FROM wip_buffers b JOIN work_centers c ON c.id = b.work_center_id
         JOIN workshops w ON w.id = c.workshop_id JOIN sites s ON s.id = w.site_id
        WHERE s.organization_id = ? ORDER BY c.code, c.id`,
    )
    .all(org) as { work_center: number; code: string; name: string; cap_milli: number | null }[];
  const sums = new Map(
    (db.prepare(`SELECT l.work_center_id AS wc, SUM(l.qty_milli) AS milli FROM wip_lots l WHERE ${COUNTED_WHERE} GROUP BY l.work_center_id`).all(org) as {
      wc: number;
      milli: number;
    }[]).map((r) => [r.wc, r.milli]),
  );
  const rows = new Map<number, Occupancy['rows']>();
  for (const r of db
    .prepare(`SELECT l.work_center_id AS wc, l.label_code, l.order_number, l.qty_milli, l.state FROM wip_lots l WHERE ${COUNTED_WHERE} ORDER BY l.id`)
    .all(org) as { wc: number; label_code: string; order_number: string; qty_milli: number; state: string }[]) {
    const list = rows.get(r.wc) ?? [];
    list.push({ lot: r.label_code, order: r.order_number, qty: formatMilli(r.qty_milli), state: r.state });
    rows.set(r.wc, list);
  }
  return buffers.map((b) => {
    const occupied = sums.get(b.work_center) ?? 0;
    return {
      work_center: b.work_center,
      code: b.code,
      name: b.name,
      occupied: formatMilli(occupied),
      free: b.cap_milli === null ? null : formatMilli(Math.max(0, b.cap_milli - occupied)),
      cap: b.cap_milli === null ? null : b.cap_milli / 1000,
      rows: rows.get(b.work_center) ?? [],
    };
  });
}
