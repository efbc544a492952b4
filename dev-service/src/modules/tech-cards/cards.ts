import type { Db } from '../../db/database.ts';
import { bodyHash } from '../../http/canonical.ts';
import { fromMicro, toMicro } from './decimal.ts';
import type { CardScope } from './access.ts';

export interface CardRow {
  id: number;
  organization_id: number;
  site_id: number | null;
  product_id: number;
  product_name: string;
  code: string;
  name: string;
  version: number;
  status: 'draft' | 'review' | 'published' | 'archived';
  is_active: number;
  revision: number;
  notes: string;
  published_at: string | null;
  is_legacy_import: number;
}

interface StepRow {
  id: number;
  tech_card_id: number;
  sequence: number;
  fields: string;
  competency_requirements: string;
  mutation_revision: number;
}

export const CARD_SELECT = `SELECT c.id, c.organization_id, c.site_id, c.product_id, i.name AS product_name, c.code, c.name,
  c.version, c.status, c.is_active, c.revision, c.notes, c.published_at, c.is_legacy_import
  FROM tech_cards c JOIN items i ON i.id = c.product_id`;

export function cardRow(db: Db, id: number): CardRow | undefined {
  return db.prepare(`${CARD_SELECT} WHERE c.id = ?`).get(id) as CardRow | undefined;
}

export const isMove = (f: Record<string, unknown>) =>
  ['warehouse', 'workshop', 'center'].some((p) => f[`movement_from_${p}`] != null || f[`movement_to_${p}`] != null);

function place(db: Db, f: Record<string, unknown>, side: 'from' | 'to') {
  const wh = f[`movement_${side}_warehouse`] as number | null;
  if (wh != null) {
    const w = db.prepare('SELECT code, name FROM warehouses WHERE id = ?').get(wh) as { code: string; name: string } | undefined;
    return { type: 'warehouse', id: wh, code: w?.code ?? null, name: w?.name ?? null };
  }
  const ws = f[`movement_${side}_workshop`] as number | null;
  if (ws != null) {
    const w = db.prepare('SELECT code, name FROM workshops WHERE id = ?').get(ws) as { code: string; name: string } | undefined;
    return { type: 'workshop', id: ws, code: w?.code ?? null, name: w?.name ?? null };
  }
  const wc = f[`movement_${side}_center`] as number | null;
  if (wc != null) {
    const w = db.prepare('SELECT code, name FROM work_centers WHERE id = ?').get(wc) as { code: string; name: string } | undefined;
    return { type: 'center', id: wc, code: w?.code ?? null, name: w?.name ?? null };
  }
  return null;
}

const ELEMENT_DEFAULTS = {
  duration_basis: 'per_piece', reference_qty: '1', simultaneous_machine_service: false, movable: false,
  required_equipment_kind: null, continuous: false, safety_critical: false, quality_critical: false,
  assigned_work_center: null, required_competency: null, allowed_work_centers: [] as number[],
};

type ListRow = { id: number; step_id: number; sequence: number; fields: string };

const elementOf = (step: number, e: ListRow) => ({ id: e.id, tech_step: step, ...ELEMENT_DEFAULTS, ...JSON.parse(e.fields), sequence: e.sequence });
const gateOf = (step: number, g: ListRow) => ({ id: g.id, tech_step: step, ...JSON.parse(g.fields), sequence: g.sequence });

export function workElements(db: Db, step: number): Record<string, unknown>[] {
  return (db.prepare('SELECT id, step_id, sequence, fields FROM operation_work_elements WHERE step_id = ? ORDER BY sequence, id').all(step) as ListRow[])
    .map((e) => elementOf(step, e));
}

export function qualityGates(db: Db, step: number): Record<string, unknown>[] {
  return (db.prepare('SELECT id, step_id, sequence, fields FROM quality_gates WHERE step_id = ? ORDER BY sequence, id').all(step) as ListRow[])
    .map((g) => gateOf(step, g));
}

/** Work elements and gates of every step of a card, read at once. */
export interface CardLists {
  elements: Map<number, Record<string, unknown>[]>;
  gates: Map<number, Record<string, unknown>[]>;
}

export function cardLists(db: Db, card: number): CardLists {
  const group = (table: string, make: (step: number, r: ListRow) => Record<string, unknown>) => {
    const out = new Map<number, Record<string, unknown>[]>();
    const rows = db.prepare(`SELECT x.id, x.step_id, x.sequence, x.fields FROM ${table} x JOIN tech_card_steps s ON s.id = x.step_id
                             WHERE s.tech_card_id = ? ORDER BY x.step_id, x.sequence, x.id`).all(card) as ListRow[];
    for (const r of rows) {
      const list = out.get(r.step_id) ?? [];
      list.push(make(r.step_id, r));
      out.set(r.step_id, list);
    }
    return out;
  };
  return { elements: group('operation_work_elements', elementOf), gates: group('quality_gates', gateOf) };
}

const NO_COMPONENTS = bodyHash([]);

/** Digest of a step's time components: changes whenever an element of a components step changes. */
function componentsVersion(elements: Record<string, unknown>[]): string {
  return elements.length === 0 ? NO_COMPONENTS : bodyHash(elements.map(({ id: _id, tech_step: _s, ...rest }) => rest));
}

export function stepAnswer(db: Db, row: StepRow, editable: boolean, lists?: CardLists): Record<string, unknown> {
  const fields = JSON.parse(row.fields) as Record<string, unknown>;
  const elements = lists ? (lists.elements.get(row.id) ?? []) : workElements(db, row.id);
  const components = fields.time_model === 'components';
  return {
    ...fields,
    sequence: row.sequence,
    id: row.id,
    tech_card: row.tech_card_id,
    mutation_revision: row.mutation_revision,
    can_manage_elements: editable && !components && !isMove(fields),
    can_manage_time_components: editable && components,
    time_components_version: componentsVersion(components ? elements : []),
    work_elements: elements,
    competency_requirements: JSON.parse(row.competency_requirements),
    quality_gates: lists ? (lists.gates.get(row.id) ?? []) : qualityGates(db, row.id),
    movement: isMove(fields) ? { from: place(db, fields, 'from'), to: place(db, fields, 'to') } : null,
  };
}

export function stepRows(db: Db, card: number): StepRow[] {
  return db.prepare('SELECT * FROM tech_card_steps WHERE tech_card_id = ? ORDER BY sequence, id').all(card) as StepRow[];
}

export function stepRow(db: Db, id: number): StepRow | undefined {
  return db.prepare('SELECT * FROM tech_card_steps WHERE id = ?').get(id) as StepRow | undefined;
}

/** Minutes for one and for a hundred pieces: setup and batch overhead once, run time per piece. */
export function estimates(steps: { setup_min: string; run_min: string; batch_overhead_min: string }[]) {
  let one = 0n;
  let hundred = 0n;
  for (const s of steps) {
    const fixed = toMicro(s.setup_min) + toMicro(s.batch_overhead_min);
    one += fixed + toMicro(s.run_min);
    hundred += fixed + toMicro(s.run_min) * 100n;
  }
  return { estimate_1: fromMicro(one), estimate_100: fromMicro(hundred) };
}

export function materialNorms(db: Db, card: number, organization: number): Record<string, unknown>[] {
  return (db.prepare(`SELECT id, tech_card_id AS tech_card, material_id AS material, qty, per_output_qty, unit, grade, dimensions, blank_spec
                        FROM tech_card_materials WHERE tech_card_id = ? ORDER BY id`).all(card) as Record<string, unknown>[])
    .map((m) => ({ ...m, organization }));
}

/** Fingerprint of a card's content: header, steps with their lists, and material norms. */
export function fingerprint(db: Db, card: CardRow, lists: CardLists = cardLists(db, card.id)): string {
  const strip = (items: Record<string, unknown>[] | undefined) => (items ?? []).map(({ id: _i, tech_step: _t, ...rest }) => rest);
  const steps = stepRows(db, card.id).map((s) => ({
    fields: JSON.parse(s.fields), sequence: s.sequence,
    work_elements: strip(lists.elements.get(s.id)),
    competency_requirements: JSON.parse(s.competency_requirements),
    quality_gates: strip(lists.gates.get(s.id)),
  }));
  const materials = materialNorms(db, card.id, card.organization_id).map(({ id: _i, tech_card: _c, ...m }) => m);
  return bodyHash({ product: card.product_id, code: card.code, name: card.name, notes: card.notes, revision: card.revision, steps, materials });
}

type Times = { setup_min: string; run_min: string; batch_overhead_min: string };

/** The step times of many cards in one query, for list answers. */
export function stepTimes(db: Db, cards: number[]): Map<number, Times[]> {
  const out = new Map<number, Times[]>(cards.map((c) => [c, []]));
  if (cards.length === 0) return out;
  const rows = db.prepare(`SELECT tech_card_id AS card, json_extract(fields, '$.setup_min') AS setup_min, json_extract(fields, '$.run_min') AS run_min,
                             json_extract(fields, '$.batch_overhead_min') AS batch_overhead_min
                             FROM tech_card_steps WHERE tech_card_id IN (${cards.map(() => '?').join(',')})`).all(...cards) as (Times & { card: number })[];
  for (const r of rows) out.get(r.card)!.push(r);
  return out;
}

/** The card as the client reads it, with the rights of the asking scope. List answers pass the step times read at once. */
export function cardAnswer(db: Db, card: CardRow, scope: CardScope, withSteps = true, times?: Times[]): Record<string, unknown> {
  const own = card.site_id === scope.site;
  const writable = own && scope.canWrite;
  const draft = card.status === 'draft';
  const rows = withSteps || !times ? stepRows(db, card.id) : [];
  const lists = withSteps ? cardLists(db, card.id) : undefined;
  const steps = withSteps ? rows.map((s) => stepAnswer(db, s, writable && draft, lists)) : undefined;
  const parsed = times ?? rows.map((s) => JSON.parse(s.fields) as Times);
  const canCreate = writable;
  return {
    id: card.id,
    organization: card.organization_id,
    site: card.site_id,
    product: card.product_id,
    product_name: card.product_name,
    code: card.code,
    name: card.name,
    version: card.version,
    status: card.status,
    is_active: card.is_active === 1,
    revision: card.revision,
    notes: card.notes,
    ...(steps ? { steps } : { step_count: parsed.length }),
    ...estimates(parsed),
    published_at: card.published_at,
    is_legacy_import: card.is_legacy_import === 1,
    can_manage_steps: writable && draft,
    can_balance_elements: writable && scope.site === null,
    can_create_version: canCreate,
    ...(withSteps ? { version_source: {
      can_create: canCreate,
      source_card: card.id,
      source_revision: card.revision,
      source_fingerprint: fingerprint(db, card, lists),
      modes: canCreate ? ['clone', 'blank'] : [],
    } } : {}),
  };
}
