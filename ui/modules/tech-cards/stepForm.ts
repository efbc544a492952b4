// The step editor's values: defaults, the client checks (each with its own text) and the body sent.
import type { Places } from './api';
import { STEP } from './texts';
import { STEP_FIELDS, type Step, type StepValues } from './types';

export type PlaceType = 'warehouse' | 'workshop' | 'center';

export interface TimeComponent {
  name: string;
  kind: 'manual' | 'machine';
  duration_min: string;
  duration_basis: 'setup' | 'per_piece' | 'per_cycle';
  reference_qty: string;
}

export interface Gate {
  name: string;
  method: string;
  checker: string;
  reviewer_membership: number | null;
  checklist: string;
  require_photo: boolean;
  require_signature: boolean;
  is_pokayoke: boolean;
  sequence: number;
}

export interface Competency {
  competency: number;
  minimum_level: number;
  supervision_allowed: boolean;
}

export interface StepForm {
  values: StepValues;
  components: TimeComponent[];
  gates: Gate[];
  competencies: Competency[];
  /** The plant whose work centres and places the step uses. */
  site: number | null;
}

const PLAIN = /^(0|[1-9]\d*)(\.\d+)?$/;
export const GATE_NAME = 'Укажите название каждой проверки качества.';
export const COMPETENCY = 'Укажите номер компетенции и уровень от 1 до 5.';

export function defaultStep(sequence: number, site: number | null): StepForm {
  const values = Object.fromEntries(STEP_FIELDS.map((f) => [f, null])) as StepValues;
  Object.assign(values, {
    time_model: 'components', sequence, kind: 'operation', name: '', staffing_mode: 'shop_master', staff_job_title: '',
    setup_min: '0', run_min: '0', batch_overhead_min: '0', move_rule: 'per_batch', allow_transfer_split: false,
    transfer_batch_min: '1', transfer_batch_multiple: '1', allow_transfer_remainder: true, wait_full_batch: false,
    process_hold_min: '0', notify_next_assignee: false, notes: '',
  });
  return { values, components: [], gates: [], competencies: [], site };
}

export function formOf(step: Step, places: Places | null): StepForm {
  const values = Object.fromEntries(STEP_FIELDS.map((f) => [f, step[f] ?? null])) as StepValues;
  const center = places?.work_centers.find((c) => c.id === step.work_center);
  const components = step.time_model === 'components'
    ? step.work_elements.map((e) => ({
      name: String(e.name), kind: e.kind as TimeComponent['kind'], duration_min: String(e.duration_min),
      duration_basis: e.duration_basis as TimeComponent['duration_basis'], reference_qty: String(e.reference_qty ?? '1'),
    }))
    : [];
  const gates = step.quality_gates.map((g) => ({
    name: String(g.name), method: String(g.method ?? ''), checker: String(g.checker ?? ''), reviewer_membership: (g.reviewer_membership as number | null) ?? null,
    checklist: String(g.checklist ?? ''), require_photo: g.require_photo === true, require_signature: g.require_signature === true,
    is_pokayoke: g.is_pokayoke === true, sequence: Number(g.sequence) || 0,
  }));
  const competencies = step.competency_requirements.map((c) => ({
    competency: Number(c.competency), minimum_level: Number(c.minimum_level), supervision_allowed: c.supervision_allowed === true,
  }));
  return { values, components, gates, competencies, site: center?.site ?? null };
}

export const isMoveForm = (v: StepValues) =>
  v.kind === 'move' || ['warehouse', 'workshop', 'center'].some((p) => v[`movement_from_${p}` as keyof StepValues] != null || v[`movement_to_${p}` as keyof StepValues] != null);

export function movePlace(v: StepValues, side: 'from' | 'to'): { type: PlaceType; id: number } | null {
  for (const type of ['warehouse', 'workshop', 'center'] as const) {
    const id = v[`movement_${side}_${type}` as keyof StepValues];
    if (typeof id === 'number') return { type, id };
  }
  return null;
}

function placeSite(places: Places, p: { type: PlaceType; id: number }): number | null {
  const list = p.type === 'center' ? places.work_centers : p.type === 'workshop' ? places.workshops : places.warehouses;
  return list.find((x) => x.id === p.id)?.site ?? null;
}

/** The first failed client check as its text, or null. */
export function checkStep(form: StepForm, places: Places): string | null {
  const v = form.values;
  if (typeof v.name !== 'string' || v.name.trim() === '') return STEP.needName;
  if (isMoveForm(v)) {
    const from = movePlace(v, 'from');
    const to = movePlace(v, 'to');
    const fromSite = from && placeSite(places, from);
    const toSite = to && placeSite(places, to);
    if (!from || !to || fromSite == null || fromSite !== toSite || (from.type === to.type && from.id === to.id)) return STEP.movePlaces;
    if (typeof v.run_min !== 'string' || !PLAIN.test(v.run_min)) return STEP.moveDuration;
    return null;
  }
  const center = places.work_centers.find((c) => c.id === v.work_center);
  if (!center || (form.site !== null && center.site !== form.site)) return STEP.needCenter;
  if (typeof v.required_equipment_kind === 'string' && v.required_equipment_kind !== '' && !center.equipment_kinds.includes(v.required_equipment_kind)) {
    return STEP.machineKind;
  }
  if (v.staffing_mode === 'job_title' && String(v.staff_job_title ?? '').trim() === '') return STEP.needJob;
  if (v.time_model === 'components') {
    const bad = form.components.some((c) => c.name.trim() === '' || !PLAIN.test(c.duration_min) || !PLAIN.test(c.reference_qty) || Number(c.reference_qty) <= 0);
    if (bad) return STEP.components;
  }
  if (form.gates.some((g) => g.name.trim() === '')) return GATE_NAME;
  if (form.competencies.some((c) => !Number.isSafeInteger(c.competency) || c.competency <= 0 || c.minimum_level < 1 || c.minimum_level > 5)) return COMPETENCY;
  for (const f of ['setup_min', 'run_min', 'batch_overhead_min'] as const) {
    if (typeof v[f] !== 'string' || !PLAIN.test(v[f] as string)) return STEP.components;
  }
  return null;
}

/** The body of a step command: every step field, the time components where used, the key and the revision. */
export function stepBody(form: StepForm, target: { card: number; step: Step | null }, key: string): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  for (const f of STEP_FIELDS) body[f] = form.values[f];
  if (body.required_equipment_kind === '') body.required_equipment_kind = null;
  if (isMoveForm(form.values)) body.work_center = null;
  if (form.values.time_model === 'components' && !isMoveForm(form.values)) body.time_components = form.components;
  body.quality_gates = form.gates.map((g, i) => ({ ...g, sequence: (i + 1) * 10 }));
  body.competency_requirements = form.competencies;
  body.command_id = key;
  if (target.step === null) body.tech_card = target.card;
  else body.expected_mutation_revision = target.step.mutation_revision;
  return body;
}
