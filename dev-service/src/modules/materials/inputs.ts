import { z } from 'zod';
import { badRequest } from '../../http/errors.ts';
import { parseMilli } from './quantity.ts';

const id = z.number().int().positive().max(Number.MAX_SAFE_INTEGER);
const key = z.string().regex(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/, 'ожидается UUID в нижнем регистре');
const text = (max: number) => z.string().max(max);
const required = (max: number) => z.string().max(max).refine((s) => s.trim() !== '', 'не может быть пустым');
/** A decimal text with at most three decimals, as thousandths. */
const qty = (positive: boolean) =>
  z.string().transform((s, c) => {
    const milli = parseMilli(s);
    if (milli === null) {
      c.addIssue({ code: 'custom', message: 'ожидается неотрицательное десятичное число с точкой, не более трёх знаков после неё' });
      return z.NEVER;
    }
    if (positive && milli === 0) {
      c.addIssue({ code: 'custom', message: 'должно быть больше нуля' });
      return z.NEVER;
    }
    return milli;
  });

export const POSTING_KINDS = ['receipt', 'finished_receipt', 'issue', 'return', 'writeoff'] as const;

export const postingInput = z.strictObject({
  organization: id,
  warehouse: id,
  item: id,
  qty: qty(true),
  reference: text(255),
  idempotency_key: key,
  kind: z.enum(POSTING_KINDS),
  bin: id.nullable(),
  /** The supplier's number as text. */
  supplier_ref: z.string().regex(/^[1-9][0-9]{0,15}$/, 'ожидается номер поставщика').transform(Number).nullable(),
  order: id.nullable().optional(),
  production_lot: id.nullable().optional(),
  source_issue: id.nullable().optional(),
});
export type PostingInput = z.output<typeof postingInput>;

export const relocationInput = z.strictObject({
  organization: id,
  warehouse: id,
  item: id,
  qty: qty(true),
  reference: text(255),
  idempotency_key: key,
  source_bin: id.nullable(),
  destination_bin: id.nullable(),
});
export type RelocationInput = z.output<typeof relocationInput>;

export const transferInput = z.strictObject({
  organization: id,
  source: id,
  destination: id,
  source_bin: id.nullable(),
  destination_bin: id.nullable(),
  item: id,
  qty: qty(true),
  reference: text(255),
  idempotency_key: key,
});
export type TransferInput = z.output<typeof transferInput>;

export const inventoryInput = z.strictObject({
  organization: id,
  warehouse: id,
  bin: id.nullable(),
  item: id,
  counted_qty: qty(false),
  reason: required(500),
  idempotency_key: key,
});
export type InventoryInput = z.output<typeof inventoryInput>;

export const holdCreateInput = z.strictObject({
  organization: id,
  warehouse: id,
  item: id,
  qty: qty(true),
  reason: required(500),
  source: text(255),
  idempotency_key: key,
  material_lot: z.null().optional(),
  command_id: key.optional(),
});
export type HoldCreateInput = z.output<typeof holdCreateInput>;

export const holdDecideInput = z.strictObject({
  decision: z.enum(['release', 'reject']),
  reason: required(500),
  idempotency_key: key,
  command_id: key.optional(),
});
export type HoldDecideInput = z.output<typeof holdDecideInput>;

export const holdDisposeInput = z.strictObject({
  qty: qty(true),
  kind: z.literal('writeoff'),
  bin: id.nullable(),
  reason: required(500),
  idempotency_key: key,
  command_id: key.optional(),
});
export type HoldDisposeInput = z.output<typeof holdDisposeInput>;

export const needsRefreshInput = z.strictObject({
  organization: id,
  command_id: key.optional(),
});

/** Parses a request body; the first problem becomes a 400 that names its field. */
export function parse<S extends z.ZodType>(schema: S, body: unknown): z.output<S> {
  const result = schema.safeParse(body ?? null);
  if (result.success) return result.data;
  const issue = result.error.issues[0]!;
  const field = issue.path.join('.');
  if (issue.code === 'unrecognized_keys') {
    throw badRequest(`Лишние поля: ${issue.keys.join(', ')}.`, { field: issue.keys[0] });
  }
  if (field === '') throw badRequest('Ожидается JSON-объект в теле запроса.');
  throw badRequest(`Поле «${field}»: ${issue.message}.`, { field });
}
