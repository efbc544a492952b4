import { z } from 'zod';
import { badRequest } from '../../http/errors.ts';
import { isPlainDecimal, normalDecimal, toMicro } from './decimal.ts';

const id = z.number().int().positive().max(Number.MAX_SAFE_INTEGER);
const optId = id.nullable();
export const commandKey = z
  .string()
  .regex(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/, 'ожидается UUID в нижнем регистре');
const decimal = z.string().refine(isPlainDecimal, 'ожидается неотрицательное десятичное число с точкой').transform(normalDecimal);
const positiveDecimal = decimal.refine((s) => toMicro(s) > 0n, 'должно быть больше нуля');
const text = (max: number) => z.string().max(max);

export const STEP_KINDS = ['operation', 'move', 'wait', 'qc'] as const;
export const ELEMENT_KINDS = ['manual', 'machine', 'move', 'wait'] as const;
export const ELEMENT_BASES = ['per_piece', 'per_batch', 'setup', 'per_cycle'] as const;

export const cardInput = z.strictObject({
  organization: id,
  site: id.optional(),
  product: id,
  code: z.string().transform((s) => s.trim()).pipe(z.string().min(1, 'не может быть пустым').max(64)),
  name: z.string().max(255).refine((s) => s.trim() !== '', 'не может быть пустым'),
  version: id,
  is_active: z.literal(true),
  notes: z.literal(''),
});

export const competencyInput = z.strictObject({
  competency: id,
  minimum_level: z.number().int().min(1).max(5),
  supervision_allowed: z.boolean(),
});

export const gateInput = z.strictObject({
  name: text(255).refine((s) => s.trim() !== '', 'не может быть пустым'),
  method: text(255),
  checker: text(255),
  reviewer_membership: optId,
  checklist: text(4000),
  require_photo: z.boolean(),
  require_signature: z.boolean(),
  is_pokayoke: z.boolean(),
  sequence: z.number().int().min(0),
});

/** A time component: a manual or machine element timed per setup, piece or cycle. */
export const componentInput = z.strictObject({
  name: text(255).refine((s) => s.trim() !== '', 'не может быть пустым'),
  kind: z.enum(['manual', 'machine']),
  duration_min: decimal,
  duration_basis: z.enum(['setup', 'per_piece', 'per_cycle']),
  reference_qty: positiveDecimal,
});

/** Step fields as the client sends them; `name` is checked by the rules (a blank one is a rejection). */
export const stepFields = {
  time_model: z.enum(['components', 'plain']),
  sequence: z.number().int().min(0).max(1_000_000),
  kind: z.enum(STEP_KINDS),
  name: text(255),
  work_center: optId,
  equipment: optId,
  required_equipment_kind: text(64).nullable(),
  required_tool: optId,
  required_tool_type: optId,
  changeover_override_min: decimal.nullable(),
  staffing_mode: z.enum(['shop_master', 'job_title', 'keep_previous']),
  staff_job_title: text(255),
  interop_link: optId,
  movement_from_warehouse: optId,
  movement_from_workshop: optId,
  movement_from_center: optId,
  movement_to_warehouse: optId,
  movement_to_workshop: optId,
  movement_to_center: optId,
  setup_min: decimal,
  run_min: decimal,
  batch_overhead_min: decimal,
  move_rule: z.enum(['per_batch', 'per_unit']),
  wip_cap: z.number().int().positive().nullable(),
  allow_transfer_split: z.boolean(),
  transfer_batch_min: positiveDecimal,
  transfer_batch_multiple: positiveDecimal,
  allow_transfer_remainder: z.boolean(),
  wait_full_batch: z.boolean(),
  process_hold_min: decimal,
  notify_next_assignee: z.boolean(),
  work_standard: optId,
  notes: text(4000),
};
export const STEP_FIELD_NAMES = Object.keys(stepFields) as (keyof typeof stepFields)[];

const stepExtras = {
  command_id: commandKey,
  time_components: z.array(componentInput).max(200).optional(),
  competency_requirements: z.array(competencyInput).max(100).optional(),
  quality_gates: z.array(gateInput).max(100).optional(),
};

export const stepCreateInput = z.strictObject({ ...stepFields, ...stepExtras, tech_card: id });
export const stepChangeInput = z.strictObject({ ...stepFields, ...stepExtras, expected_mutation_revision: z.number().int().min(0) });
export const stepDeleteInput = z.strictObject({ command_id: commandKey, expected_mutation_revision: z.number().int().min(0) });
export type StepCreate = z.output<typeof stepCreateInput>;
export type StepChange = z.output<typeof stepChangeInput>;

export const workElementInput = z.strictObject({
  tech_step: id,
  sequence: z.number().int().min(0),
  name: text(255).refine((s) => s.trim() !== '', 'не может быть пустым'),
  kind: z.enum(ELEMENT_KINDS),
  duration_min: decimal,
  duration_basis: z.enum(ELEMENT_BASES).optional(),
  reference_qty: positiveDecimal.optional(),
  movable: z.boolean(),
  continuous: z.boolean(),
  safety_critical: z.boolean(),
  quality_critical: z.boolean(),
  required_equipment_kind: text(64).nullable().optional(),
  required_competency: optId.optional(),
  allowed_work_centers: z.array(id).max(100).optional(),
});

export const versionInput = z.strictObject({
  command_id: commandKey,
  mode: z.enum(['blank', 'clone']),
  source_revision: z.number().int().min(0),
  source_fingerprint: z.string().regex(/^[0-9a-f]{64}$/, 'ожидается 64 шестнадцатеричные цифры'),
});

export const visibilityInput = z.strictObject({
  organization: id,
  site_ids: z.array(id).max(1000),
  expected_revision: z.string().regex(/^[0-9a-f]{64}$/, 'ожидается 64 шестнадцатеричные цифры'),
  command_id: commandKey,
});

export const balanceInput = z.strictObject({
  apply: z.literal(true),
  revision: z.number().int().min(0),
  qty: z.number().int().positive().max(1_000_000),
  moves: z.array(id).max(10_000),
  idempotency_key: commandKey,
});

/** Parses a body with a schema; the first problem becomes a 400 naming its field. */
export function parse<S extends z.ZodType>(schema: S, body: unknown): z.output<S> {
  const result = schema.safeParse(body);
  if (result.success) return result.data;
  const issue = result.error.issues[0];
  if (issue.code === 'unrecognized_keys') {
    throw badRequest(`Лишние поля: ${issue.keys.join(', ')}.`, { field: issue.keys[0] });
  }
  const field = issue.path.join('.') || 'тело запроса';
  throw badRequest(`Поле «${field}»: ${issue.message}.`, { field });
}

export const materialInput = z.strictObject({
  command_id: commandKey,
  tech_card: id,
  material: id,
  qty: positiveDecimal,
  per_output_qty: positiveDecimal,
  unit: text(32).refine((s) => s.trim() !== '', 'не может быть пустым'),
  grade: text(64),
  dimensions: text(128),
  blank_spec: text(255),
});
export type MaterialInput = z.output<typeof materialInput>;
export const materialDeleteInput = z.strictObject({ command_id: commandKey, tech_card: id });
