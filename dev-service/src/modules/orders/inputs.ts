import { z } from 'zod';

const id = z.number().int().positive().max(Number.MAX_SAFE_INTEGER);
const instant = z.string().max(64).refine((s) => /^\d{4}-\d{2}-\d{2}T/.test(s) && !Number.isNaN(Date.parse(s)), 'ожидается момент времени ISO 8601');

export const assignInput = z.strictObject({
  employee: id,
  assigned_for_at: instant,
});
export type AssignInput = z.output<typeof assignInput>;

/** Start and finish carry no body; an empty object is accepted too. */
export const emptyInput = z.strictObject({}).nullable().optional();

export const blockInput = z.strictObject({
  title: z.string().max(200).refine((s) => s.trim() !== '', 'не может быть пустым').optional(),
}).nullable().optional();

const KEY = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** A quantity fact: a positive decimal of at most three decimals, as thousandths. */
export const quantityInput = z.strictObject({
  kind: z.enum(['good', 'scrap', 'rework', 'transfer', 'shortfall']),
  qty: z.string().max(32).transform((s, c) => {
    const m = /^(\d{1,12})(?:\.(\d{1,3}))?$/.exec(s);
    const milli = m ? Number(m[1]) * 1000 + Number((m[2] ?? '').padEnd(3, '0')) : null;
    if (milli === null || milli === 0) {
      c.addIssue({ code: 'custom', message: 'ожидается положительное десятичное число с точкой, не более трёх знаков после неё' });
      return z.NEVER;
    }
    return milli;
  }),
  source_lot: id.nullable(),
  reason: z.string().max(500),
  idempotency_key: z.string().regex(KEY, 'ожидается ключ команды (UUID в нижнем регистре)'),
});
export type QuantityInput = z.output<typeof quantityInput>;
