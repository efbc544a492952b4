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
