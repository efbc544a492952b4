// Plan rules over the database: composition, calculation revisions, pins, machine choice, publication.

import type { Db } from '../../db/database.ts';
import { HttpError, badRequest, notFound } from '../../http/errors.ts';
import { localToUtc, type WorkCalendar } from './calendar.ts';
import { schedule, type Calculation, type EngineCenter, type EngineMachine, type EngineOrder, type Mode } from './engine.ts';
import { isDate, orderRows } from './orders.ts';

export const MAX_ORDER_LINKS = 5000;
export const MODES: Record<Mode, string> = { on_time: 'Точно в срок', min_changeovers: 'Группировать переналадки' };

export interface PlanRow {
  id: number;
  organization_id: number;
  site_id: number | null;
  name: string;
  horizon_start: string;
  horizon_end: string;
  mode: Mode;
  is_active: number;
  created_at: string;
}

interface RevisionRow {
  id: number;
  plan_id: number;
  computed_at: string;
  mode: string;
  result: string;
  blocking: number;
  published_number: number | null;
  published_at: string | null;
}

export function planRow(db: Db, organization: number, id: number): PlanRow {
  const row = db.prepare('SELECT * FROM production_plans WHERE id = ? AND organization_id = ?').get(id, organization) as PlanRow | undefined;
  if (!row) throw notFound('План не найден.');
  return row;
}

export function planLinks(db: Db, plan: number): number[] {
  return (db.prepare('SELECT order_id FROM plan_order_links WHERE plan_id = ? ORDER BY order_id').all(plan) as { order_id: number }[])
    .map((r) => r.order_id);
}

function latestRevision(db: Db, plan: number): RevisionRow | undefined {
  return db.prepare('SELECT * FROM plan_revisions WHERE plan_id = ? ORDER BY id DESC LIMIT 1').get(plan) as RevisionRow | undefined;
}

function publishedRevision(db: Db, plan: number): RevisionRow | undefined {
  return db.prepare('SELECT * FROM plan_revisions WHERE plan_id = ? AND published_number IS NOT NULL ORDER BY published_number DESC LIMIT 1')
    .get(plan) as RevisionRow | undefined;
}

export function planJson(db: Db, row: PlanRow): Record<string, unknown> {
  const latest = latestRevision(db, row.id);
  const published = publishedRevision(db, row.id);
  return {
    id: row.id,
    organization: row.organization_id,
    site: row.site_id,
    name: row.name,
    horizon_start: row.horizon_start,
    horizon_end: row.horizon_end,
    mode: row.mode,
    mode_label: MODES[row.mode],
    order_links: planLinks(db, row.id).map((order) => ({ order })),
    last_computed_at: latest?.computed_at ?? null,
    published_revision: published
      ? { number: published.published_number, published_at: published.published_at, status: 'published' }
      : null,
    warnings: latest ? (JSON.parse(latest.result) as Calculation).warnings : [],
    is_active: row.is_active === 1,
  };
}

export function readMode(value: unknown): Mode {
  if (value !== 'on_time' && value !== 'min_changeovers') {
    throw badRequest('Поле «mode»: ожидается on_time или min_changeovers.', { field: 'mode' });
  }
  return value;
}

/** Distinct positive order identifiers of a body member. */
export function readOrderIds(value: unknown, name = 'order_ids'): number[] {
  if (!Array.isArray(value)) throw badRequest(`Поле «${name}»: ожидается список номеров заказов.`, { field: name });
  const ids = new Set<number>();
  for (const v of value) {
    if (typeof v !== 'number' || !Number.isSafeInteger(v) || v <= 0) {
      throw badRequest(`Поле «${name}»: ожидаются положительные номера заказов.`, { field: name });
    }
    if (ids.has(v)) throw badRequest(`Поле «${name}»: заказ ${v} указан дважды.`, { field: name });
    ids.add(v);
  }
  if (ids.size > MAX_ORDER_LINKS) throw badRequest(`В плане не больше ${MAX_ORDER_LINKS} заказов.`, { field: name });
  return [...ids];
}

export interface NewPlan {
  name: string;
  horizon_start: string;
  horizon_end: string;
  mode: Mode;
  site: number | null;
  order_ids: number[];
}

export function readNewPlan(body: Record<string, unknown>): Omit<NewPlan, 'site'> {
  const name = typeof body.name === 'string' ? body.name.trim() : '';
  if (!name) throw badRequest('Укажите название плана.', { field: 'name' });
  if (name.length > 200) throw badRequest('Название плана длиннее 200 символов.', { field: 'name' });
  if (!isDate(body.horizon_start)) throw badRequest('Укажите дату начала горизонта.', { field: 'horizon_start' });
  if (!isDate(body.horizon_end)) throw badRequest('Укажите дату окончания горизонта.', { field: 'horizon_end' });
  if (body.horizon_end < body.horizon_start) {
    throw badRequest('Дата окончания не может быть раньше даты начала.', { field: 'horizon_end' });
  }
  return {
    name, horizon_start: body.horizon_start, horizon_end: body.horizon_end, mode: readMode(body.mode),
    order_ids: body.order_ids === undefined ? [] : readOrderIds(body.order_ids),
  };
}

/** Orders may join a plan only from its organisation and, for a plant plan, its plant. */
function checkOrders(db: Db, plan: Pick<PlanRow, 'organization_id' | 'site_id'>, ids: number[]): void {
  const found = new Set(orderRows(db, plan.organization_id, plan.site_id, ids).map((o) => o.id));
  const foreign = ids.filter((id) => !found.has(id));
  if (foreign.length > 0) {
    throw badRequest(`Заказы не относятся к ${plan.site_id === null ? 'предприятию' : 'заводу плана'}: ${foreign.join(', ')}.`, {
      field: 'order_ids',
    });
  }
}

export function createPlan(db: Db, organization: number, p: NewPlan, now: string): PlanRow {
  checkOrders(db, { organization_id: organization, site_id: p.site }, p.order_ids);
  const id = Number(db.prepare(`INSERT INTO production_plans (organization_id, site_id, name, horizon_start, horizon_end, mode, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?)`).run(organization, p.site, p.name, p.horizon_start, p.horizon_end, p.mode, now).lastInsertRowid);
  const link = db.prepare('INSERT INTO plan_order_links (plan_id, order_id) VALUES (?, ?)');
  for (const o of p.order_ids) link.run(id, o);
  return planRow(db, organization, id);
}

/** Adds orders (those already linked stay as they are, so a repeated request changes nothing). */
export function addOrders(db: Db, plan: PlanRow, ids: number[]): void {
  checkOrders(db, plan, ids);
  const have = new Set(planLinks(db, plan.id));
  const total = new Set([...have, ...ids]).size;
  if (total > MAX_ORDER_LINKS) throw badRequest(`В плане не больше ${MAX_ORDER_LINKS} заказов.`, { field: 'order_ids' });
  const link = db.prepare('INSERT OR IGNORE INTO plan_order_links (plan_id, order_id) VALUES (?, ?)');
  for (const o of ids) link.run(plan.id, o);
}

export function removeOrders(db: Db, plan: PlanRow, ids: number[]): void {
  const unlink = db.prepare('DELETE FROM plan_order_links WHERE plan_id = ? AND order_id = ?');
  for (const o of ids) unlink.run(plan.id, o);
}

// --- calculation -------------------------------------------------------------------------------

function calendars(db: Db, organization: number) {
  const rows = db.prepare('SELECT * FROM work_calendars WHERE organization_id = ?').all(organization) as {
    id: number; site_id: number | null; workshop_id: number | null; timezone: string; weekdays: string;
    shift_start_min: number; shift_end_min: number;
  }[];
  const exceptions = db.prepare('SELECT day, is_working FROM calendar_exceptions WHERE calendar_id = ?');
  const orgZone = (db.prepare('SELECT timezone FROM organizations WHERE id = ?').get(organization) as { timezone: string }).timezone;
  const made = new Map<number, WorkCalendar>();
  const make = (r: (typeof rows)[number]): WorkCalendar => {
    let c = made.get(r.id);
    if (!c) {
      c = {
        timezone: r.timezone, weekdays: r.weekdays, startMin: r.shift_start_min, endMin: r.shift_end_min,
        exceptions: new Map((exceptions.all(r.id) as { day: string; is_working: number }[]).map((e) => [e.day, e.is_working === 1])),
      };
      made.set(r.id, c);
    }
    return c;
  };
  const fallback: WorkCalendar = { timezone: orgZone, weekdays: '12345', startMin: 8 * 60, endMin: 17 * 60, exceptions: new Map() };
  return (center: EngineCenter): WorkCalendar => {
    const own = rows.find((r) => r.workshop_id === center.workshopId) ?? rows.find((r) => r.workshop_id === null && r.site_id === center.siteId);
    return own ? make(own) : fallback;
  };
}

/** Plan orders in the engine's shape, with the sub-assembly links between them. */
function engineOrders(db: Db, plan: PlanRow): EngineOrder[] {
  const ids = planLinks(db, plan.id);
  const rows = orderRows(db, plan.organization_id, null, ids).filter((o) => o.status !== 'done' && o.status !== 'cancelled');
  const steps = db.prepare(`SELECT id, status, name, work_center_id, source_step_id, source_element_id, setup_minutes, unit_minutes
      FROM order_steps WHERE order_id = ? ORDER BY position`);
  const components = db.prepare('SELECT component_item_id AS c FROM bom_lines WHERE parent_item_id = ?');
  const descendants = (item: number): Set<number> => {
    const out = new Set<number>();
    const stack = [item];
    while (stack.length) {
      for (const { c } of components.all(stack.pop()!) as { c: number }[]) {
        if (!out.has(c)) { out.add(c); stack.push(c); }
      }
    }
    return out;
  };
  return rows.map((o) => {
    const below = descendants(o.item_id);
    return {
      id: o.id, number: o.number, productCode: o.product_code, productName: o.product_name, qty: o.quantity,
      due: o.due_date, priority: o.priority, urgency: o.urgency,
      children: rows.filter((c) => c.id !== o.id && below.has(c.item_id)).map((c) => c.id),
      steps: (steps.all(o.id) as Record<string, unknown>[]).map((s) => ({
        id: s.id as number, status: s.status as string, name: s.name as string, workCenterId: s.work_center_id as number,
        sourceStep: s.source_step_id as number | null, sourceElement: s.source_element_id as number | null,
        setup: s.setup_minutes as string, unit: s.unit_minutes as string,
      })),
    };
  });
}

export function centersOf(db: Db, organization: number): Map<number, EngineCenter> {
  const rows = db.prepare(`SELECT c.id, c.code, c.name, c.kind, c.workshop_id AS workshopId, w.site_id AS siteId
      FROM work_centers c JOIN workshops w ON w.id = c.workshop_id JOIN sites s ON s.id = w.site_id
     WHERE s.organization_id = ?`).all(organization) as EngineCenter[];
  return new Map(rows.map((r) => [r.id, r]));
}

export function machinesOf(db: Db, organization: number): EngineMachine[] {
  return (db.prepare(`SELECT id, code, name, machine_kind AS kind, work_center_id AS workCenterId, status, is_active
      FROM machines WHERE organization_id = ? ORDER BY id`).all(organization) as (EngineMachine & { is_active: number })[])
    .map(({ is_active, ...m }) => ({ ...m, isActive: is_active === 1 }));
}

function dayStart(day: string, timezone: string): number {
  const [y, m, d] = day.split('-').map(Number);
  return localToUtc(y, m, d, 0, timezone);
}

export interface WhatIf {
  pins?: Map<number, { startMs: number; note: string }>;
  machineFreeAt?: Map<number, number>;
  orderReadyAt?: Map<number, number>;
  extraShiftMin?: number;
}

function planStart(db: Db, plan: PlanRow, nowMs: number): number {
  const zone = (db.prepare('SELECT timezone FROM organizations WHERE id = ?').get(plan.organization_id) as { timezone: string }).timezone;
  return Math.max(dayStart(plan.horizon_start, zone), nowMs);
}

const lastFinish = (c: Calculation) => c.operations.reduce((m, o) => Math.max(m, Date.parse(o.early_finish)), 0);

export const WHAT_IF_SCENARIOS = ['equipment_down', 'material_delay', 'added_shift'] as const;

/** A disruption compared with the plan as it stands; nothing is written. */
export function simulate(db: Db, plan: PlanRow, body: Record<string, unknown>, nowMs: number) {
  const scenario = body.scenario;
  if (!(WHAT_IF_SCENARIOS as readonly unknown[]).includes(scenario)) {
    throw badRequest('Поле «scenario»: ожидается equipment_down, material_delay или added_shift.', { field: 'scenario' });
  }
  const value = body.value;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 1 || value > 720) {
    throw badRequest('Поле «value»: ожидается число от 1 до 720.', { field: 'value' });
  }
  const start = planStart(db, plan, nowMs);
  const extra: WhatIf = {};
  let assumption: string;
  if (scenario === 'equipment_down') {
    const machine = machinesOf(db, plan.organization_id).find((m) => m.id === body.equipment);
    if (!machine) throw badRequest('Поле «equipment»: укажите станок предприятия.', { field: 'equipment' });
    extra.machineFreeAt = new Map([[machine.id, start + value * 3_600_000]]);
    assumption = `Станок ${machine.code} недоступен ${value} ч от начала расчёта.`;
  } else if (scenario === 'material_delay') {
    const text = typeof body.material === 'string' ? body.material.trim() : '';
    const item = db.prepare(`SELECT id, code FROM items WHERE organization_id = ? AND (code = ? OR CAST(id AS TEXT) = ?)`)
      .get(plan.organization_id, text, text) as { id: number; code: string } | undefined;
    if (!item) throw badRequest('Поле «material»: материал не найден.', { field: 'material' });
    const users = db.prepare(`SELECT o.id FROM production_orders o JOIN plan_order_links l ON l.order_id = o.id AND l.plan_id = ?
      JOIN bom_lines b ON b.parent_item_id = o.item_id WHERE b.component_item_id = ?`).all(plan.id, item.id) as { id: number }[];
    extra.orderReadyAt = new Map(users.map((u) => [u.id, start + value * 86_400_000]));
    assumption = `Материал ${item.code} поступает через ${value} дн.; заказы, которым он нужен, начинаются не раньше.`;
  } else {
    extra.extraShiftMin = Math.round(value * 60);
    assumption = `Рабочий день каждого календаря продлён на ${value} ч (не дальше полуночи).`;
  }
  const base = calculate(db, plan, plan.mode, nowMs);
  const alt = calculate(db, plan, plan.mode, nowMs, extra);
  const key = (o: Calculation['operations'][number]) => `${o.op_key}#${o.segment_index}`;
  const before = new Map(base.operations.map((o) => [key(o), `${o.early_start}|${o.early_finish}|${o.equipment}`]));
  const changed = alt.operations.filter((o) => before.get(key(o)) !== `${o.early_start}|${o.early_finish}|${o.equipment}`);
  const ops = new Set(changed.map((o) => o.op_key));
  return {
    scenario, value,
    delta_minutes: Math.round((lastFinish(alt) - lastFinish(base)) / 60_000),
    affected_operations: ops.size,
    affected_orders: [...new Set(changed.map((o) => o.order_number))].sort(),
    assumption,
  };
}

/** Runs the engine over the plan as stored (plus optional changes), writing nothing. */
export function calculate(db: Db, plan: PlanRow, mode: Mode, nowMs: number, extra: WhatIf = {}): Calculation {
  const zone = (db.prepare('SELECT timezone FROM organizations WHERE id = ?').get(plan.organization_id) as { timezone: string }).timezone;
  const pins = extra.pins ?? new Map(
    (db.prepare('SELECT step_id, pinned_start, note FROM plan_pins WHERE plan_id = ?').all(plan.id) as { step_id: number; pinned_start: string; note: string }[])
      .map((p) => [p.step_id, { startMs: Date.parse(p.pinned_start), note: p.note }]),
  );
  const overrides = new Map(
    (db.prepare('SELECT step_id, machine_id FROM plan_machine_overrides WHERE plan_id = ?').all(plan.id) as { step_id: number; machine_id: number }[])
      .map((o) => [o.step_id, o.machine_id]),
  );
  const calendarOf = calendars(db, plan.organization_id);
  const shift = extra.extraShiftMin ?? 0;
  return schedule({
    mode,
    machineFreeAt: extra.machineFreeAt,
    orderReadyAt: extra.orderReadyAt,
    startMs: planStart(db, plan, nowMs),
    horizonEndMs: dayStart(plan.horizon_end, zone) + 86_400_000,
    orders: engineOrders(db, plan),
    centers: centersOf(db, plan.organization_id),
    machines: machinesOf(db, plan.organization_id),
    calendarOf: shift === 0 ? calendarOf : (c) => {
      const cal = calendarOf(c);
      return { ...cal, endMin: Math.min(1440, cal.endMin + shift) };
    },
    pins,
    overrides,
  });
}

/** A new calculation revision with the given strategy; the plan keeps it as its current draft. */
export function recompute(db: Db, plan: PlanRow, mode: Mode, nowMs: number): number {
  const result = calculate(db, plan, mode, nowMs);
  db.prepare('UPDATE production_plans SET mode = ? WHERE id = ?').run(mode, plan.id);
  return Number(db.prepare('INSERT INTO plan_revisions (plan_id, computed_at, mode, result, blocking) VALUES (?, ?, ?, ?, ?)')
    .run(plan.id, new Date(nowMs).toISOString(), mode, JSON.stringify(result), result.warnings.some((w) => w.blocking) ? 1 : 0)
    .lastInsertRowid);
}

export function gantt(db: Db, plan: PlanRow): Record<string, unknown> {
  const latest = latestRevision(db, plan.id);
  const calc: Calculation = latest ? JSON.parse(latest.result) : { operations: [], warnings: [], bom_tree: [] };
  const by_equipment: Record<string, unknown[]> = {};
  for (const { resource, ...op } of calc.operations) (by_equipment[resource] ??= []).push(op);
  const pins = (db.prepare(`SELECT step_id, pinned_start, note FROM plan_pins WHERE plan_id = ? ORDER BY step_id`).all(plan.id) as
    { step_id: number; pinned_start: string; note: string }[]).map((p) => ({ op_key: `step:${p.step_id}`, pinned_start: p.pinned_start, note: p.note }));
  const zone = (db.prepare('SELECT timezone FROM organizations WHERE id = ?').get(plan.organization_id) as { timezone: string }).timezone;
  return {
    plan: planJson(db, plan), by_equipment, pins, bom_tree: calc.bom_tree,
    calendar: { timezone: zone, horizon_start: plan.horizon_start, horizon_end: plan.horizon_end },
  };
}

const conflict = (detail: string) => new HttpError(409, { detail });

export function publish(db: Db, plan: PlanRow, nowMs: number): void {
  const latest = latestRevision(db, plan.id);
  if (!latest) throw conflict('План ещё не рассчитан: публиковать нечего.');
  if (latest.blocking) throw conflict('Расчёт содержит блокирующие предупреждения; публикация невозможна.');
  if (latest.published_number !== null) throw conflict('Этот расчёт уже опубликован.');
  const next = ((db.prepare('SELECT MAX(published_number) AS n FROM plan_revisions WHERE plan_id = ?').get(plan.id) as { n: number | null }).n ?? 0) + 1;
  db.prepare('UPDATE plan_revisions SET published_number = ?, published_at = ? WHERE id = ?').run(next, new Date(nowMs).toISOString(), latest.id);
}

/** An order step of the plan's orders, or 404. */
export function planStep(db: Db, plan: PlanRow, stepId: unknown): { id: number; status: string; work_center_id: number } {
  if (typeof stepId !== 'number' || !Number.isSafeInteger(stepId) || stepId <= 0) {
    throw badRequest('Поле «operation_id»: ожидается номер операции.', { field: 'operation_id' });
  }
  const step = db.prepare(`SELECT s.id, s.status, s.work_center_id FROM order_steps s
      JOIN plan_order_links l ON l.order_id = s.order_id AND l.plan_id = ? WHERE s.id = ?`).get(plan.id, stepId) as
    { id: number; status: string; work_center_id: number } | undefined;
  if (!step) throw notFound('Операция не относится к плану.');
  return step;
}

export function pinOperation(db: Db, plan: PlanRow, stepId: unknown, start: unknown, note: unknown, nowMs: number): Calculation['warnings'] {
  const step = planStep(db, plan, stepId);
  if (step.status !== 'queue') throw conflict('Перенос разрешён только для ещё не начатого шага.');
  if (typeof start !== 'string' || !/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?Z$/.test(start) || Number.isNaN(Date.parse(start))) {
    throw badRequest('Поле «early_start»: ожидается время UTC в формате ISO.', { field: 'early_start' });
  }
  const text = typeof note === 'string' ? note.slice(0, 500) : '';
  const at = new Date(Date.parse(start)).toISOString();
  db.prepare(`INSERT INTO plan_pins (plan_id, step_id, pinned_start, note) VALUES (?, ?, ?, ?)
      ON CONFLICT (plan_id, step_id) DO UPDATE SET pinned_start = excluded.pinned_start, note = excluded.note`).run(plan.id, step.id, at, text);
  // The answer tells at once whether the pin can hold, from a dry calculation.
  return calculate(db, plan, plan.mode, nowMs).warnings;
}

export function clearPins(db: Db, plan: PlanRow): number {
  return db.prepare('DELETE FROM plan_pins WHERE plan_id = ?').run(plan.id).changes;
}

export function overrideMachine(db: Db, plan: PlanRow, stepId: unknown, machineId: unknown): number {
  const step = planStep(db, plan, stepId);
  const center = centersOf(db, plan.organization_id).get(step.work_center_id);
  const machine = machinesOf(db, plan.organization_id).find((m) => m.id === machineId);
  const ok = center && machine && machine.workCenterId === center.id && machine.kind === center.kind && machine.isActive &&
    !['pm', 'down', 'repair'].includes(machine.status);
  if (!ok) throw badRequest('Станок не подходит для операции: нужен исправный станок того же вида и рабочего центра.', { field: 'equipment_id' });
  db.prepare(`INSERT INTO plan_machine_overrides (plan_id, step_id, machine_id) VALUES (?, ?, ?)
      ON CONFLICT (plan_id, step_id) DO UPDATE SET machine_id = excluded.machine_id`).run(plan.id, step.id, machine.id);
  return machine.id;
}
