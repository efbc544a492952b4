import type { Db } from '../../db/database.ts';
import { HttpError, badRequest, notFound } from '../../http/errors.ts';
import { rejectCommand } from '../../http/receipts.ts';
import type { CardScope } from './access.ts';
import { cardAnswer, cardRow, isMove, stepAnswer, stepRow, stepRows, type CardRow } from './cards.ts';
import { STEP_FIELD_NAMES, type MaterialInput, type StepChange, type StepCreate } from './inputs.ts';
import { materialNorms } from './cards.ts';

const conflict = (detail: string, extra: Record<string, unknown> = {}) => new HttpError(409, { detail, ...extra });

/** A card the scope may read: its own cards, and in plant scope the organisation masters opened to the plant. */
export function visibleCard(db: Db, scope: CardScope, id: number): CardRow {
  const card = cardRow(db, id);
  if (!card || card.organization_id !== scope.organization) throw notFound('Техкарта не найдена.');
  if (card.site_id === scope.site) return card;
  if (scope.site !== null && card.site_id === null &&
      db.prepare('SELECT 1 FROM tech_card_site_visibility WHERE tech_card_id = ? AND site_id = ?').get(id, scope.site)) {
    return card;
  }
  throw notFound('Техкарта не найдена.');
}

/** A card of the scope's own catalogue that may be changed: writable and still a draft. */
export function ownDraft(db: Db, scope: CardScope, id: number): CardRow {
  const card = visibleCard(db, scope, id);
  if (card.site_id !== scope.site || !scope.canWrite) throw new HttpError(403, { detail: 'Эта техкарта открыта только для чтения.' });
  if (card.status !== 'draft') throw conflict('Изменять можно только черновик техкарты.', { code: 'not_draft' });
  return card;
}

export const bumpCard = (db: Db, card: number) => db.prepare('UPDATE tech_cards SET revision = revision + 1 WHERE id = ?').run(card);

export interface CardCreate {
  organization: number;
  site?: number;
  product: number;
  code: string;
  name: string;
  version: number;
}

export function createCard(db: Db, scope: CardScope, input: CardCreate, now: string): Record<string, unknown> {
  if (input.organization !== scope.organization) throw badRequest('Предприятие в теле запроса не совпадает с выбранным.', { field: 'organization' });
  if ((input.site ?? null) !== scope.site) throw badRequest('Завод в теле запроса не совпадает с выбранным.', { field: 'site' });
  const product = db.prepare('SELECT supply_type, kind FROM items WHERE id = ? AND organization_id = ?').get(input.product, scope.organization) as
    { supply_type: string; kind: string } | undefined;
  if (!product) throw badRequest(`Изделие №${input.product} не найдено в предприятии.`, { field: 'product' });
  if (product.supply_type === 'buy') throw badRequest('Для покупного изделия техкарта не ведётся.', { field: 'product' });
  if (db.prepare('SELECT 1 FROM tech_cards WHERE organization_id = ? AND code = ? AND version = ?').get(scope.organization, input.code, input.version)) {
    throw conflict(`Версия ${input.version} техкарты ${input.code} уже существует.`, { code: 'duplicate_version' });
  }
  const id = Number(db.prepare(
    `INSERT INTO tech_cards (organization_id, site_id, product_id, code, name, version, status, is_active, revision, notes, created_at)
     VALUES (?, ?, ?, ?, ?, ?, 'draft', 1, 0, '', ?)`,
  ).run(scope.organization, scope.site, input.product, input.code, input.name, input.version, now).lastInsertRowid);
  return cardAnswer(db, cardRow(db, id)!, scope);
}

export function transition(db: Db, scope: CardScope, id: number, action: 'submit' | 'publish', now: string): Record<string, unknown> {
  const card = visibleCard(db, scope, id);
  if (card.site_id !== scope.site || !scope.canWrite) throw new HttpError(403, { detail: 'Эта техкарта открыта только для чтения.' });
  const allowed = action === 'submit' ? ['draft'] : ['draft', 'review'];
  if (!allowed.includes(card.status)) throw conflict('Переход недоступен для текущего статуса версии.', { code: 'invalid_transition' });
  if (stepRows(db, id).length === 0) throw conflict('Для публикации добавьте хотя бы одну операцию.', { code: 'no_steps' });
  if (action === 'submit') {
    db.prepare("UPDATE tech_cards SET status = 'review', revision = revision + 1 WHERE id = ?").run(id);
  } else {
    db.prepare(`UPDATE tech_cards SET status = 'archived', is_active = 0, revision = revision + 1
                 WHERE organization_id = ? AND site_id IS ? AND product_id = ? AND status = 'published' AND id <> ?`)
      .run(card.organization_id, card.site_id, card.product_id, id);
    db.prepare("UPDATE tech_cards SET status = 'published', is_active = 1, published_at = ?, revision = revision + 1 WHERE id = ?").run(now, id);
  }
  return cardAnswer(db, cardRow(db, id)!, scope);
}

// ---- steps ----

function siteOfPlace(db: Db, type: 'warehouse' | 'workshop' | 'center', id: number, organization: number): number | null {
  const sql = {
    warehouse: 'SELECT s.id FROM warehouses w JOIN sites s ON s.id = w.site_id WHERE w.id = ? AND s.organization_id = ?',
    workshop: 'SELECT s.id FROM workshops w JOIN sites s ON s.id = w.site_id WHERE w.id = ? AND s.organization_id = ?',
    center: `SELECT s.id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id JOIN sites s ON s.id = w.site_id
              WHERE c.id = ? AND s.organization_id = ?`,
  }[type];
  return (db.prepare(sql).get(id, organization) as { id: number } | undefined)?.id ?? null;
}

/** Checks of a step's resources and places; a fault is a 400 naming the field, nothing written. */
function checkStep(db: Db, card: CardRow, f: Record<string, unknown>): void {
  const inCard = (site: number | null) => site !== null && (card.site_id === null || card.site_id === site);
  if (f.work_center != null) {
    const site = siteOfPlace(db, 'center', f.work_center as number, card.organization_id);
    if (!inCard(site)) throw badRequest(`Участок №${f.work_center} не относится к заводу техкарты.`, { field: 'work_center' });
    const kind = f.required_equipment_kind as string | null;
    if (kind && !db.prepare('SELECT 1 FROM work_center_equipment_kinds WHERE work_center_id = ? AND kind = ?').get(f.work_center, kind)) {
      throw badRequest('Выбранный вид станка недоступен на участке.', { field: 'required_equipment_kind' });
    }
  }
  if (f.staffing_mode === 'job_title' && String(f.staff_job_title).trim() === '') {
    throw badRequest('Укажите должность для подбора по должности.', { field: 'staff_job_title' });
  }
  if (!isMove(f)) return;
  const sides = (['from', 'to'] as const).map((side) => {
    const set = (['warehouse', 'workshop', 'center'] as const).filter((p) => f[`movement_${side}_${p}`] != null);
    if (set.length !== 1) throw badRequest(`Перемещение: укажите ровно одно место «${side === 'from' ? 'откуда' : 'куда'}».`, { field: `movement_${side}` });
    const type = set[0];
    const id = f[`movement_${side}_${type}`] as number;
    const site = siteOfPlace(db, type, id, card.organization_id);
    if (!inCard(site)) throw badRequest(`Перемещение: место №${id} не относится к заводу техкарты.`, { field: `movement_${side}_${type}` });
    return { type, id, site };
  });
  if (sides[0].site !== sides[1].site) throw badRequest('Перемещение: оба места должны быть одного завода.', { field: 'movement_to' });
  if (sides[0].type === sides[1].type && sides[0].id === sides[1].id) throw badRequest('Перемещение: места должны различаться.', { field: 'movement_to' });
}

type StepInput = StepCreate | StepChange;

/** A blank name is refused after validation: a rejected receipt at the revision the client expected. */
const blankName = (expected: number | null) =>
  rejectCommand('Название операции не может быть пустым.', 'invalid_name', { extra: { mutation_revision: expected } });

function storedFields(input: StepInput): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const name of STEP_FIELD_NAMES) if (name !== 'sequence') out[name] = input[name];
  return out;
}

function writeLists(db: Db, step: number, input: StepInput): void {
  if (input.time_components !== undefined) {
    db.prepare('DELETE FROM operation_work_elements WHERE step_id = ?').run(step);
    input.time_components.forEach((c, i) => {
      db.prepare('INSERT INTO operation_work_elements (step_id, sequence, fields) VALUES (?, ?, ?)')
        .run(step, (i + 1) * 10, JSON.stringify({ ...c, movable: false }));
    });
  }
  if (input.quality_gates !== undefined) {
    db.prepare('DELETE FROM quality_gates WHERE step_id = ?').run(step);
    for (const g of input.quality_gates) {
      const { sequence, ...rest } = g;
      db.prepare('INSERT INTO quality_gates (step_id, sequence, fields) VALUES (?, ?, ?)').run(step, sequence, JSON.stringify(rest));
    }
  }
  if (input.competency_requirements !== undefined) {
    db.prepare('UPDATE tech_card_steps SET competency_requirements = ? WHERE id = ?').run(JSON.stringify(input.competency_requirements), step);
  }
}

export interface StepApplied {
  result: Record<string, unknown>;
  targetId: number;
  extra: Record<string, unknown>;
}

function applied(db: Db, scope: CardScope, card: number, step: number, operation: string): StepApplied {
  const row = stepRow(db, step)!;
  const revision = cardRow(db, card)!.revision;
  return {
    result: stepAnswer(db, row, scope.canWrite),
    targetId: step,
    extra: { operation, mutation_revision: row.mutation_revision, card_revision: revision },
  };
}

export function createStep(db: Db, scope: CardScope, input: StepCreate): StepApplied {
  const card = ownDraft(db, scope, input.tech_card);
  checkStep(db, card, input);
  if (input.name.trim() === '') throw blankName(null);
  const id = Number(db.prepare('INSERT INTO tech_card_steps (tech_card_id, sequence, fields, mutation_revision) VALUES (?, ?, ?, 1)')
    .run(card.id, input.sequence, JSON.stringify(storedFields(input))).lastInsertRowid);
  writeLists(db, id, input);
  bumpCard(db, card.id);
  return applied(db, scope, card.id, id, 'create');
}

/** The step of a writable draft, at the revision the client last saw (409 when it moved on). */
export function stepForChange(db: Db, scope: CardScope, id: number, expected: number) {
  const row = stepRow(db, id);
  if (!row) throw notFound('Шаг техкарты не найден.');
  const card = ownDraft(db, scope, row.tech_card_id);
  if (row.mutation_revision !== expected) {
    throw conflict('Шаг уже изменён. Перечитайте техкарту.', { code: 'stale_revision', mutation_revision: row.mutation_revision });
  }
  return { row, card };
}

export function changeStep(db: Db, scope: CardScope, id: number, input: StepChange): StepApplied {
  const { card } = stepForChange(db, scope, id, input.expected_mutation_revision);
  checkStep(db, card, input);
  if (input.name.trim() === '') throw blankName(input.expected_mutation_revision);
  db.prepare('UPDATE tech_card_steps SET sequence = ?, fields = ?, mutation_revision = mutation_revision + 1 WHERE id = ?')
    .run(input.sequence, JSON.stringify(storedFields(input)), id);
  writeLists(db, id, input);
  bumpCard(db, card.id);
  return applied(db, scope, card.id, id, 'patch');
}

export function deleteStep(db: Db, scope: CardScope, id: number, expected: number): StepApplied {
  const { row, card } = stepForChange(db, scope, id, expected);
  db.prepare('DELETE FROM tech_card_steps WHERE id = ?').run(id);
  bumpCard(db, card.id);
  const revision = cardRow(db, card.id)!.revision;
  return {
    result: { id, tech_card: card.id, deleted: true },
    targetId: id,
    extra: { operation: 'delete', mutation_revision: row.mutation_revision + 1, card_revision: revision },
  };
}

export function mutationState(db: Db, scope: CardScope, id: number): Record<string, unknown> {
  const row = stepRow(db, id);
  if (!row) throw notFound('Шаг техкарты не найден.');
  const card = visibleCard(db, scope, row.tech_card_id);
  return { ...stepAnswer(db, row, scope.canWrite && card.status === 'draft' && card.site_id === scope.site), card_revision: card.revision };
}

export function addWorkElement(db: Db, scope: CardScope, input: Record<string, unknown> & { tech_step: number; sequence: number }) {
  const row = stepRow(db, input.tech_step);
  if (!row) throw badRequest(`Шаг №${input.tech_step} не найден.`, { field: 'tech_step' });
  const card = ownDraft(db, scope, row.tech_card_id);
  const fields = JSON.parse(row.fields) as Record<string, unknown>;
  if (fields.time_model === 'components') throw badRequest('Состав времени меняется в самой операции.', { field: 'tech_step' });
  if (isMove(fields)) throw badRequest('Длительность перемещения задаётся в операции.', { field: 'tech_step' });
  const { tech_step: _s, sequence, ...rest } = input;
  const id = Number(db.prepare('INSERT INTO operation_work_elements (step_id, sequence, fields) VALUES (?, ?, ?)')
    .run(row.id, sequence, JSON.stringify(rest)).lastInsertRowid);
  db.prepare('UPDATE tech_card_steps SET mutation_revision = mutation_revision + 1 WHERE id = ?').run(row.id);
  bumpCard(db, card.id);
  return { id, tech_step: row.id, sequence, ...rest };
}

// ---- material norms ----

export function addMaterial(db: Db, scope: CardScope, input: MaterialInput) {
  const card = ownDraft(db, scope, input.tech_card);
  const material = db.prepare('SELECT 1 FROM items WHERE id = ? AND organization_id = ?').get(input.material, card.organization_id);
  if (!material) throw badRequest(`Материал №${input.material} не найден в предприятии.`, { field: 'material' });
  const id = Number(db.prepare(`INSERT INTO tech_card_materials (tech_card_id, material_id, qty, per_output_qty, unit, grade, dimensions, blank_spec)
                                VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(card.id, input.material, input.qty, input.per_output_qty, input.unit, input.grade, input.dimensions, input.blank_spec).lastInsertRowid);
  bumpCard(db, card.id);
  return { result: materialNorms(db, card.id, card.organization_id).find((m) => m.id === id)!, targetId: id, extra: { card_revision: cardRow(db, card.id)!.revision } };
}

export function removeMaterial(db: Db, scope: CardScope, id: number, cardId: number) {
  const row = db.prepare('SELECT tech_card_id FROM tech_card_materials WHERE id = ?').get(id) as { tech_card_id: number } | undefined;
  if (!row || row.tech_card_id !== cardId) throw notFound('Норма материала не найдена.');
  const card = ownDraft(db, scope, cardId);
  db.prepare('DELETE FROM tech_card_materials WHERE id = ?').run(id);
  bumpCard(db, card.id);
  return { result: { id, tech_card: card.id, deleted: true }, targetId: id, extra: { card_revision: cardRow(db, card.id)!.revision } };
}
