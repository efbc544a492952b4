import { z } from 'zod';

const id = z.number().int().positive().max(Number.MAX_SAFE_INTEGER);
const KEY = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const key = z.string().regex(KEY, 'ожидается ключ команды (UUID в нижнем регистре)');

/** A transfer of (part of) a lot along a route link; the quantity as thousandths. */
export const transferInput = z.strictObject({
  idempotency_key: key,
  lot: id,
  route_link: id,
  qty: z.string().max(32).transform((s, c) => {
    const m = /^(\d{1,12})(?:\.(\d{1,3}))?$/.exec(s);
    const milli = m ? Number(m[1]) * 1000 + Number((m[2] ?? '').padEnd(3, '0')) : null;
    if (milli === null || milli === 0) {
      c.addIssue({ code: 'custom', message: 'ожидается положительное десятичное число с точкой, не более трёх знаков после неё' });
      return z.NEVER;
    }
    return milli;
  }),
  notes: z.string().max(4000),
});
export type TransferInput = z.output<typeof transferInput>;

/** A pull authorisation carries only its key: the server sizes the batch. */
export const pullInput = z.strictObject({ idempotency_key: key });
