// The order's tracking document: the route with its current assignments and recorded quantities,
// the material requirement against the stock issued and returned for the order, and progress
// figures that are stated as not computed, each with the reason why.

import type { Db } from '../../db/database.ts';
import { formatMilliShort } from '../materials/quantity.ts';
import type { OrderRow } from '../planning/orders.ts';
import { balanceJson, balancesOf, orderMilli } from './quantities.ts';
import { stepsOf } from './read.ts';

export const TRACKING_SCHEMA = 'order-tracking.v1';

export function trackingDocument(db: Db, order: OrderRow, nowIso: string): Record<string, unknown> {
  const site = db.prepare('SELECT name FROM sites WHERE id = ?').get(order.site_id) as { name: string };
  const steps = stepsOf(db, order.id);
  const balances = balancesOf(db, order.id, order.quantity);
  const route = steps.map((s) => {
    const q = balanceJson(balances.get(s.id));
    return {
      step_id: s.id,
      sequence: s.position,
      name: s.name,
      status: s.status,
      started_at: s.started_at,
      finished_at: s.finished_at,
      assignment: {
        basis: 'current_assignment_not_physical_location',
        site_id: order.site_id, site_name: site.name,
        work_center_id: s.work_center_id, work_center_name: s.work_center_name,
        equipment_id: null, equipment_name: null,
        employee_id: s.assignee_employee_id, employee_name: s.assignee_name,
      },
      quantity_basis: 'recorded_step_quantity_facts',
      physical_location: { reason: 'requires_quantity_location_ledger', state: 'unknown' },
      recorded_quantities: {
        input: q.input, good: q.good, scrap: q.scrap, in_work: q.in_work, transferred: q.transferred,
        available_to_transfer: q.available_to_transfer, shortfall: q.shortfall,
      },
    };
  });

  // Requirement per bill-of-materials line; issues and returns are the stock movements booked to the order.
  const qty = orderMilli(order.quantity);
  const lines = db.prepare(`SELECT b.id, b.quantity, i.id AS item, i.name, i.unit FROM bom_lines b JOIN items i ON i.id = b.component_item_id
     WHERE b.parent_item_id = ? AND i.kind IN ('material','purchased') ORDER BY b.position`).all(order.item_id) as
    { id: number; quantity: string; item: number; name: string; unit: string }[];
  // One pass over the order's movements, summed per catalogue item (not one pass per line).
  const moved = new Map((db.prepare(`SELECT si.catalog_item_id AS item,
      SUM(CASE WHEN m.kind = 'issue' THEN -m.delta_milli ELSE 0 END) AS issued,
      SUM(CASE WHEN m.kind = 'return' THEN m.delta_milli ELSE 0 END) AS returned
      FROM stock_movements m JOIN stock_items si ON si.id = m.item_id
      WHERE m.order_id = ? AND si.catalog_item_id IS NOT NULL GROUP BY si.catalog_item_id`).all(order.id) as
    { item: number; issued: number; returned: number }[]).map((r) => [r.item, r]));
  const requirements = lines.map((l) => {
    const gross = Math.round(Number(l.quantity) * qty);
    const { issued, returned } = moved.get(l.item) ?? { issued: 0, returned: 0 };
    return {
      id: l.id, product_name: l.name, unit: l.unit, reason: 'bill_of_materials_times_order_quantity',
      gross_qty: formatMilliShort(gross), issued_qty: formatMilliShort(issued), returned_qty: formatMilliShort(returned),
      net_qty: formatMilliShort(Math.max(0, gross - issued + returned)), execution: null,
    };
  });

  const last = steps.at(-1);
  const lastBalance = last ? balances.get(last.id) : undefined;
  return {
    schema: TRACKING_SCHEMA,
    read_at: nowIso,
    order: {
      id: order.id, organization_id: order.organization_id, number: order.number, product_name: order.product_name, unit: order.unit,
      status: order.status, execution_detail: order.execution_detail, qty: order.quantity, requirements_snapshot_at: null,
    },
    hierarchy: { reason: 'no_order_occurrence_snapshot_or_execution_links', state: 'unavailable', nodes: [] },
    route,
    requirements,
    progress: {
      planned: { percent: null, reason: 'published_baseline_and_approved_weights_required' },
      actual: { percent: null, reason: 'assembly_progress_method_not_approved' },
      registered_final_operation_output: {
        // Output of the last operation is a native fact only; a legacy order's ledger does not prove it.
        qty: lastBalance && order.execution_detail === 'native' ? formatMilliShort(lastBalance.good + lastBalance.rework) : null,
        step_id: last?.id ?? null,
        basis: 'good_plus_rework_events_not_QC_or_stock_receipt',
      },
    },
  };
}
