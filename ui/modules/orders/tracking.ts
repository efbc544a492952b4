// The check of an order's tracking document: every member the card shows, in its exact form, or
// nothing is shown at all.

export const TRACKING_TEXT = {
  refused: 'Ответ заказного представления несовместим с контрактом order-tracking.v1 или выбранным заказом. Данные не показаны.',
} as const;

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
const isPos = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const isStr = (v: unknown): v is string => typeof v === 'string';
const isDecimal = (v: unknown): v is string => typeof v === 'string' && v.length <= 32 && /^\d+(\.\d+)?$/.test(v);
const isTime = (v: unknown): boolean => isStr(v) && !Number.isNaN(Date.parse(v));
const timeOrNull = (v: unknown): boolean => v === null || isTime(v);
const idOrNull = (v: unknown): boolean => v === null || isPos(v);
const textOrNull = (v: unknown): boolean => v === null || isStr(v);

export const MAX_ENTRIES = 500;
const QUANTITIES = ['input', 'good', 'scrap', 'in_work', 'transferred', 'available_to_transfer', 'shortfall'];

function routeEntryOk(e: unknown, site: number | null): boolean {
  if (!isRec(e) || !isPos(e.step_id) || !Number.isInteger(e.sequence) || !isStr(e.name) || !isStr(e.status)) return false;
  if (!timeOrNull(e.started_at) || !timeOrNull(e.finished_at) || !isStr(e.quantity_basis)) return false;
  const a = e.assignment;
  if (!isRec(a) || a.basis !== 'current_assignment_not_physical_location') return false;
  for (const part of ['site', 'work_center', 'equipment', 'employee']) {
    if (!idOrNull(a[`${part}_id`]) || !textOrNull(a[`${part}_name`])) return false;
  }
  if (site !== null && a.site_id !== site) return false;
  const p = e.physical_location;
  if (!isRec(p) || !isStr(p.reason) || p.state !== 'unknown') return false;
  const q = e.recorded_quantities;
  return q === null || (isRec(q) && QUANTITIES.every((k) => isDecimal(q[k])));
}

function requirementOk(r: unknown): boolean {
  return isRec(r) && isPos(r.id) && isStr(r.product_name) && isStr(r.unit) && isStr(r.reason)
    && ['gross_qty', 'issued_qty', 'returned_qty', 'net_qty'].every((k) => isDecimal(r[k])) && r.execution === null;
}

const unique = (ids: unknown[]) => new Set(ids).size === ids.length;

/** Whether the document satisfies the contract for this order, organisation and (for a plant) plant. */
export function trackingValid(doc: unknown, order: number, organization: number, site: number | null): boolean {
  if (!isRec(doc) || doc.schema !== 'order-tracking.v1' || !isTime(doc.read_at)) return false;
  const o = doc.order;
  if (!isRec(o) || o.id !== order || o.organization_id !== organization) return false;
  if (!['number', 'product_name', 'unit', 'status', 'execution_detail'].every((k) => isStr(o[k])) || !isDecimal(o.qty)) return false;
  if (!timeOrNull(o.requirements_snapshot_at)) return false;
  const h = doc.hierarchy;
  if (!isRec(h) || !isStr(h.reason) || h.state !== 'unavailable' || !Array.isArray(h.nodes) || h.nodes.length !== 0) return false;
  const route = doc.route;
  if (!Array.isArray(route) || route.length > MAX_ENTRIES || !route.every((e) => routeEntryOk(e, site))) return false;
  if (!unique(route.map((e: Rec) => e.step_id))) return false;
  const reqs = doc.requirements;
  if (!Array.isArray(reqs) || reqs.length > MAX_ENTRIES || !reqs.every(requirementOk) || !unique(reqs.map((r: Rec) => r.id))) return false;
  const p = doc.progress;
  if (!isRec(p)) return false;
  for (const k of ['planned', 'actual']) {
    const v = p[k];
    if (!isRec(v) || v.percent !== null || !isStr(v.reason)) return false;
  }
  const out = p.registered_final_operation_output;
  if (!isRec(out) || out.basis !== 'good_plus_rework_events_not_QC_or_stock_receipt') return false;
  if (!(out.qty === null || isDecimal(out.qty)) || !idOrNull(out.step_id)) return false;
  if (out.qty !== null && (o.execution_detail !== 'native' || !route.some((e: Rec) => e.step_id === out.step_id))) return false;
  return true;
}

/** The checked document, or the refusal. */
export function checkTracking<T>(doc: unknown, order: number, organization: number, site: number | null): T {
  if (!trackingValid(doc, order, organization, site)) throw new Error(TRACKING_TEXT.refused);
  return doc as T;
}
