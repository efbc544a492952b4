import { z } from 'zod';
import { badRequest } from '../../http/errors.ts';
import { parseCents } from './decimal.ts';

const id = z.number().int().positive().max(Number.MAX_SAFE_INTEGER);
const key = z.string().regex(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/, 'ожидается UUID в нижнем регистре');
const COUNTER_TYPES = ['motor_hours', 'cycles', 'rpm_run'] as const;
/** A counter value: up to 12 integer digits and 2 decimals, as hundredths. */
const cents = z.string().transform((s, c) => {
  const v = parseCents(s);
  if (v === null) {
    c.addIssue({ code: 'custom', message: 'ожидается неотрицательное десятичное число, не более двух знаков после точки' });
    return z.NEVER;
  }
  return v;
});
const date = z.string().regex(/^\d{4}-\d{2}-\d{2}$/).refine((s) => new Date(`${s}T00:00:00Z`).toISOString().slice(0, 10) === s, 'ожидается дата ГГГГ-ММ-ДД');
const instant = z.string().max(40).refine((s) => !Number.isNaN(Date.parse(s)) && /(?:[zZ]|[+-]\d{2}:?\d{2})$/.test(s), 'ожидается время с часовым поясом');

const counterFields = {
  equipment: id,
  counter_type: z.enum(COUNTER_TYPES),
  unit: z.string().trim().min(1).max(32),
  initial_reading: cents.nullable(),
};
export const counterCreate = z.strictObject({ ...counterFields, command_id: key });
export const counterUpdate = z.strictObject({ ...z.object(counterFields).partial().shape, command_id: key });

const regimenFields = {
  equipment: id,
  name: z.string().trim().min(1).max(200),
  calendar_days: z.number().int().positive().max(3650).nullable(),
  counter_type: z.enum(COUNTER_TYPES).nullable(),
  counter_interval: cents.nullable(),
  counter_threshold: cents.nullable(),
  baseline_reading: id.nullable(),
};
export const regimenCreate = z.strictObject({ ...regimenFields, command_id: key });
export const regimenUpdate = z.strictObject({ ...z.object(regimenFields).partial().shape, command_id: key });

export const eventCreate = z.strictObject({
  equipment: id,
  regimen: id.nullable(),
  done_on: date,
  result: z.enum(['ok', 'issues']),
  counter_reading: id.nullable(),
  notes: z.string().max(4000),
  command_id: key,
});

export const readingRecord = z
  .strictObject({
    value: cents,
    kind: z.enum(['routine', 'correction', 'reset']),
    source: z.string().trim().min(1).max(32),
    reason: z.string().max(4000),
    measured_at: instant,
    command_key: key,
    command_id: key,
    expected_latest_reading: id.nullable(),
  })
  .refine((b) => b.command_id === b.command_key, { message: 'command_id должен совпадать с command_key', path: ['command_id'] });

/** The body checked against a route's schema; the first problem becomes a 400 naming its field. */
export function parse<T extends z.ZodType>(schema: T, body: unknown): z.output<T> {
  const r = schema.safeParse(body);
  if (r.success) return r.data;
  const issue = r.error.issues[0];
  const field = issue.path.join('.');
  throw badRequest(field ? `Поле «${field}»: ${issue.message}` : `Тело запроса: ${issue.message}`, field ? { field } : {});
}
