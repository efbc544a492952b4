// One-off works of a plan shown beside its operations as pseudo-operations.
import type { Operation } from './api';

export const MANUAL_TEXT = { otherPlan: 'Ручные работы относятся к другому плану. Обновите страницу.' } as const;

export interface ManualWorkRow {
  kind: unknown;
  id: unknown;
  start: unknown;
  end: unknown;
  name?: unknown;
  published?: unknown;
  assignee_ids?: unknown;
  equipment_id?: unknown;
  work_center_id?: unknown;
}

const positive = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** Rows of a mixed timeline answer as pseudo-operations; other kinds and broken rows are left out. */
export function manualOperations(answer: { plan: unknown; rows: unknown }, plan: number): Operation[] {
  if (answer.plan !== plan || !Array.isArray(answer.rows)) throw new Error(MANUAL_TEXT.otherPlan);
  const out: Operation[] = [];
  for (const r of answer.rows as ManualWorkRow[]) {
    if (r?.kind !== 'manual_work' || !positive(r.id) || typeof r.start !== 'string' || typeof r.end !== 'string') continue;
    const start = Date.parse(r.start);
    const end = Date.parse(r.end);
    if (Number.isNaN(start) || Number.isNaN(end)) continue;
    const minutes = (end - start) / 60_000;
    out.push({
      id: -r.id, op_key: `manual:${r.id}`, cluster_key: `manual:${r.id}`, operation_kind: 'manual_work', order: 0,
      order_number: 'Вне заказа', product_code: '', name: typeof r.name === 'string' ? r.name : '', qty: '0', segment_index: 0,
      segment_count: 1, is_critical: false, is_manual: false, equipment: positive(r.equipment_id) ? r.equipment_id : null,
      equipment_code: null, work_center: positive(r.work_center_id) ? r.work_center_id : 0,
      early_start: new Date(start).toISOString(), early_finish: new Date(end).toISOString(),
      machine_min: String(minutes), changeover_min: '0', required_equipment_kind: null, source_step: null, source_element: null,
    });
  }
  return out;
}
