import { z } from 'zod';

const id = z.number().int().positive().max(Number.MAX_SAFE_INTEGER);
const text = (max: number) => z.string().max(max);

export const startPayload = z.object({ step_id: id });

/** A fact as the worker and the order card queue it; the amount is parsed by the order's own rules. */
export const factPayload = z.object({
  step_id: id,
  kind: z.enum(['good', 'scrap', 'rework', 'transfer', 'shortfall']),
  qty: z.unknown(),
  reason: text(500),
  source_lot: id.nullable(),
});

export const andonPayload = z.object({
  step_id: id,
  title: text(200).refine((s) => s.trim() !== '', 'не может быть пустым'),
  description: text(4000),
});

const MACHINE_USAGE = ['usage_protocol', 'usage_equipment', 'actual_tool', 'processed_material', 'material_issue', 'material_label', 'material_grade'];

/** A work event without its step (the route names it); the key must equal the queue's client id. */
export const workEventBody = z.strictObject({
  action: z.enum(['start', 'pause', 'resume', 'finish']),
  occurred_at: z.string().max(64).refine((s) => /^\d{4}-\d{2}-\d{2}T.*(Z|[+-]\d{2}:?\d{2})$/.test(s) && !Number.isNaN(Date.parse(s)),
    'ожидается момент времени с поясом (Z или смещение)'),
  reason: text(500).nullable().optional(),
  expected_revision: z.number().int().min(0).max(Number.MAX_SAFE_INTEGER),
  idempotency_key: z.string().min(8).max(128),
});
export type WorkEventBody = z.output<typeof workEventBody>;

export function hasMachineUsage(payload: Record<string, unknown>): boolean {
  return MACHINE_USAGE.some((m) => Object.hasOwn(payload, m));
}

export const syncBody = z.strictObject({
  organization: id,
  actions: z.array(z.object({
    client_id: z.string().min(1).max(128),
    action_type: z.string().max(64),
    payload: z.record(z.string(), z.unknown()),
  })).max(1000),
});
