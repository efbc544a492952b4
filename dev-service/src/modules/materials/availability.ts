// The availability table: per stock item, physical stock, what holds block, open demand and open supply.
import type { Db } from '../../db/database.ts';
import { organizationDay } from '../company/day.ts';
import type { StockScope } from './access.ts';
import { formatMilli } from './quantity.ts';

interface Row {
  item: number;
  code: string;
  name: string;
  unit: string;
  physical: number;
  quarantine: number;
  blocked: number;
  rejected: number;
  reserved: number;
  demand: number;
  demandBy: string | null;
  details: { order_number: string; need_by: string | null; is_fallback: boolean; qty: string }[];
  supplies: { number: string; expected_date: string | null; remaining_qty: string; received_qty: string; conflict_qty: string }[];
  ordered: number;
  overdue: number;
  late: number;
  undated: number;
  updated: string | null;
}

/** Stock availability of the scope at `now`; a supply is overdue once its date is before the organisation's today. */
export function availability(db: Db, scope: StockScope, now: number): Record<string, unknown> {
  const today = organizationDay(db, scope.organization, now);
  const rows = new Map<number, Row>();
  const items = db.prepare('SELECT id, code, name, unit FROM stock_items WHERE id = ?');
  const row = (item: number): Row => {
    let r = rows.get(item);
    if (!r) {
      const i = items.get(item) as { code: string; name: string; unit: string };
      r = { item, code: i.code, name: i.name, unit: i.unit, physical: 0, quarantine: 0, blocked: 0, rejected: 0, reserved: 0, demand: 0,
        demandBy: null, details: [], supplies: [], ordered: 0, overdue: 0, late: 0, undated: 0, updated: null };
      rows.set(item, r);
    }
    return r;
  };
  const args = [scope.organization, scope.site, scope.site];
  for (const m of db
    .prepare(
      `SELECT m.item_id, SUM(m.delta_milli) AS q, MAX(m.created_at) AS t FROM stock_movements m JOIN warehouses w ON w.id = m.warehouse_id
        WHERE m.organization_id = ? AND (? IS NULL OR w.site_id = ?) GROUP BY m.item_id`,
    )
    .all(...args) as { item_id: number; q: number; t: string }[]) {
    const r = row(m.item_id);
    r.physical = m.q;
    r.updated = m.t;
  }
  for (const h of db
    .prepare(
      `SELECT h.item_id, h.status, SUM(h.qty_milli - h.disposed_milli) AS q FROM stock_holds h JOIN warehouses w ON w.id = h.warehouse_id
        WHERE h.organization_id = ? AND (? IS NULL OR w.site_id = ?) AND h.status IN ('quarantine','blocked','rejected')
        GROUP BY h.item_id, h.status`,
    )
    .all(...args) as { item_id: number; status: 'quarantine' | 'blocked' | 'rejected'; q: number }[]) {
    row(h.item_id)[h.status] = h.q;
  }
  for (const v of db
    .prepare(
      `SELECT v.item_id, SUM(v.qty_milli) AS q FROM stock_reservations v JOIN warehouses w ON w.id = v.warehouse_id
        WHERE v.organization_id = ? AND (? IS NULL OR w.site_id = ?) GROUP BY v.item_id`,
    )
    .all(...args) as { item_id: number; q: number }[]) {
    row(v.item_id).reserved = v.q;
  }
  for (const n of db
    .prepare(
      `SELECT n.item_id, n.gross_milli, n.need_by, o.number FROM procurement_needs n JOIN production_orders o ON o.id = n.order_id
        WHERE n.organization_id = ? AND (? IS NULL OR n.site_id = ?) AND n.status = 'open' ORDER BY n.need_by, n.id`,
    )
    .all(...args) as { item_id: number; gross_milli: number; need_by: string | null; number: string }[]) {
    const r = row(n.item_id);
    r.demand += n.gross_milli;
    if (n.need_by !== null && (r.demandBy === null || n.need_by < r.demandBy)) r.demandBy = n.need_by;
    // Need-by dates come from the order's due date until plan operations are linked to materials.
    r.details.push({ order_number: n.number, need_by: n.need_by, is_fallback: true, qty: formatMilli(n.gross_milli) });
  }
  for (const s of db
    .prepare('SELECT item_id, number, qty_milli, expected_date FROM expected_supplies WHERE organization_id = ? ORDER BY expected_date, id')
    .all(scope.organization) as { item_id: number; number: string; qty_milli: number; expected_date: string | null }[]) {
    const r = rows.get(s.item_id);
    if (!r) continue;
    r.ordered += s.qty_milli;
    if (s.expected_date === null) r.undated += s.qty_milli;
    else if (s.expected_date < today) r.overdue += s.qty_milli;
    else if (r.demandBy !== null && s.expected_date > r.demandBy) r.late += s.qty_milli;
    r.supplies.push({ number: s.number, expected_date: s.expected_date, remaining_qty: formatMilli(s.qty_milli), received_qty: '0.000', conflict_qty: '0.000' });
  }
  const f = formatMilli;
  const answer = [...rows.values()]
    .sort((a, b) => (a.code < b.code ? -1 : a.code > b.code ? 1 : 0))
    .map((r) => {
      const held = r.quarantine + r.blocked + r.rejected;
      // Usable: what holds leave of the physical stock; available: what reservations leave of that.
      const usable = Math.max(r.physical - held, 0);
      const available = Math.max(usable - r.reserved, 0);
      // Open needs already include the reserving orders' demand, so shortage is measured against usable stock.
      const shortage = Math.max(r.demand - usable, 0);
      return {
        product: r.name, unit: r.unit, item_ids: [r.item], item_codes: [r.code], physical_qty: f(r.physical),
        quarantine_qty: f(r.quarantine), blocked_qty: f(r.blocked), rejected_qty: f(r.rejected), reserved_qty: f(r.reserved),
        available_qty: f(available), usable_physical_qty: f(usable), demand_qty: f(r.demand), demand_by_date: r.demandBy,
        demand_details: r.details, shortage_now_qty: f(shortage), ordered_unconfirmed_qty: f(r.ordered),
        overdue_open_qty: f(r.overdue), late_open_qty: f(r.late), undated_open_qty: f(r.undated), purchase_documents: r.supplies,
        internal_in_transit_qty: f(0),
        coverage_label: r.demand === 0 ? 'Потребности нет' : shortage === 0 ? 'Обеспечено' : r.ordered >= shortage ? 'Ожидается поставка' : 'Дефицит',
        onec_comparison: { delta_mes_minus_1c: null, complete: false },
        freshness: { mes_updated_at: r.updated, onec_snapshot_at: null },
      };
    });
  const head = { generated_at: new Date(now).toISOString(), rows: answer };
  return scope.site === null ? head : { ...head, organization: scope.organization, site: scope.site, semantics: 'site_warehouses' };
}
