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

const date = z.string().regex(/^\d{4}-\d{2}-\d{2}$/, 'ожидается дата ГГГГ-ММ-ДД').refine((s) => {
  const d = new Date(`${s}T00:00:00Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === s;
}, 'ожидается существующая дата');

/** A new order line whose route is copied from a published card. */
export const createInput = z.strictObject({
  organization: id,
  site: id.optional(),
  number: z.string().max(64).refine((s) => s.trim() !== '', 'не может быть пустым'),
  product: id,
  tech_card: id,
  qty: z.string().max(32).regex(/^\d{1,12}(\.\d{1,3})?$/, 'ожидается положительное десятичное число с точкой')
    .refine((s) => Number(s) > 0, 'должно быть больше нуля'),
  due_date: date,
  customer_name: z.string().max(255).refine((s) => s.trim() !== '', 'не может быть пустым'),
  notes: z.string().max(4000),
  materialize: z.literal(true),
});
export type CreateInput = z.output<typeof createInput>;
