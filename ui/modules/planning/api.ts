// Requests of the plan workspace and the checks of their answers against what was asked.

import { api } from '../../frame/api/client';
import { apiList } from '../../frame/api/list';
import type { Mode } from './composition';
import type { WorkCentre } from './views';

export interface Plan {
  id: number;
  organization: number;
  site: number | null;
  name: string;
  horizon_start: string;
  horizon_end: string;
  mode: Mode;
  mode_label: string;
  order_links: { order: number }[];
  last_computed_at: string | null;
  published_revision: { number: number; published_at: string; status: 'published' } | null;
  warnings: { blocking: boolean; message: string }[];
  is_active: boolean;
  /** Set on a plant's working revision opened by its link. */
  amendment_id?: number;
  amendment_parent_id?: number;
  amendment_editable?: boolean;
}

export interface Operation {
  id: number;
  op_key: string;
  order: number;
  order_number: string;
  product_code: string;
  name: string;
  qty: string;
  segment_index: number;
  segment_count: number;
  is_critical: boolean;
  is_manual: boolean;
  equipment: number | null;
  equipment_code: string | null;
  work_center: number;
  early_start: string;
  early_finish: string;
  machine_min: string;
  changeover_min: string;
  required_equipment_kind: string | null;
  source_step: number | null;
  source_element: number | null;
  operation_kind?: string;
  cluster_key?: string;
  assignee_name?: string | null;
}

export interface Calculation {
  plan: Plan;
  by_equipment: Record<string, Operation[]>;
  pins: { op_key: string; pinned_start: string; note: string }[];
  bom_tree: { product_code: string; product_name: string; parent: string | null; ready_at: string | null; is_critical: boolean }[];
}

export interface Order {
  id: number;
  organization?: number;
  site: number;
  number: string;
  product: number;
  product_code: string;
  product_name: string;
  qty: string;
  unit: string;
  status: string;
  commitment_status: string;
  due_date: string | null;
  priority: number;
  urgency: number;
  tech_card: number | null;
  notes: string | null;
  customer_name: string | null;
  steps: { id: number; status: string; snapshot: { source_step_id: number | null; source_element_id: number | null } }[];
  material_requirements?: { material: number; material_code: string; material_name: string; unit: string; net_qty: string }[];
  planning_parameters_revision?: string;
  can_manage_planning_parameters?: boolean;
}

export interface Machine {
  id: number;
  code: string;
  name: string;
  machine_kind: string;
  work_center: number;
  status: string;
  is_active: boolean;
}

export const TEXT = {
  foreignPlans: 'Планы другого завода не подтверждены.',
  foreignReference: 'Справочник другого завода или повторные строки не подтверждены.',
  calculationMismatch: 'Ответ расчёта не соответствует выбранному плану. Обновите страницу.',
  phaseMismatch: 'Ответ этапа изменения плана не подтверждён. Следующие команды не отправлены.',
  createMismatch: 'Ответ создания плана не подтверждён. Перечитайте планы без повторного создания.',
  foreignPlant: 'Выбранный завод не подтверждён.',
  partPlants: 'Часть доступных заводов пока не подтверждена. Текущий завод загружен; обновите данные для повторной проверки списка.',
} as const;

export class AnswerMismatch extends Error {}

/** Where a plant planner's requests go: "organization" and "site" set, replacing any present. */
export interface Scope {
  organization: number;
  site: number | null;
}

export function scoped(path: string, scope: Scope): string {
  const [base, query = ''] = path.split('?');
  const q = new URLSearchParams(query);
  q.set('organization', String(scope.organization));
  if (scope.site !== null) q.set('site', String(scope.site));
  else q.delete('site');
  return `${base}?${q.toString()}`;
}

const isId = (v: unknown) => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** Plans of the scope: all of the organisation, or only of the plant, without repeats. */
export function checkPlans(plans: Plan[], scope: Scope): Plan[] {
  const seen = new Set<number>();
  for (const p of plans) {
    if (!isId(p.id) || seen.has(p.id) || p.organization !== scope.organization || (scope.site !== null && p.site !== scope.site)) {
      throw new AnswerMismatch(TEXT.foreignPlans);
    }
    seen.add(p.id);
  }
  return plans;
}

/** Rows of a plant reference list must all be of the requested organisation and plant, once each. */
export function checkPlantRows<T extends { id: number; organization?: number; site?: number }>(rows: T[], scope: Scope): T[] {
  const seen = new Set<number>();
  for (const r of rows) {
    if (!isId(r.id) || seen.has(r.id) || r.organization !== scope.organization || r.site !== scope.site) {
      throw new AnswerMismatch(TEXT.foreignReference);
    }
    seen.add(r.id);
  }
  return rows;
}

export const listPlans = async (scope: Scope) => checkPlans(await apiList<Plan>(scoped('/api/plans/', scope)), scope);

export const listOrders = async (scope: Scope): Promise<Order[]> =>
  scope.site === null
    ? apiList<Order>(scoped('/api/orders/', scope))
    : checkPlantRows(await apiList<Order>(scoped('/api/plans/site-context/?resource=orders', scope)), scope);

export const listMachines = async (scope: Scope): Promise<Machine[]> =>
  scope.site === null ? apiList<Machine>(scoped('/api/plans/site-context/?resource=equipment', scope)) : checkPlantRows(await apiList<Machine & { organization: number; site: number }>(scoped('/api/plans/site-context/?resource=equipment', scope)), scope);

export interface RouteCard {
  id: number;
  product: number;
  code: string;
  version: number;
  status: string;
  /** The plant that keeps the card; null or absent for the organisation's own cards. */
  site?: number | null;
}

export interface Product {
  id: number;
  code: string;
  name: string;
}

/** Technology cards; the organisation list names the product `product_id`. */
export async function listCards(scope: Scope): Promise<RouteCard[]> {
  if (scope.site !== null) return checkPlantRows(await apiList<RouteCard & { organization: number; site: number }>(scoped('/api/plans/site-context/?resource=tech_cards', scope)), scope);
  const rows = await apiList<RouteCard & { product_id?: number }>(scoped('/api/tech-cards/', scope));
  return rows.map((r) => ({ ...r, product: r.product ?? r.product_id ?? 0 }));
}

export const listProducts = async (scope: Scope): Promise<Product[]> =>
  scope.site === null
    ? apiList<Product>(scoped('/api/products/', scope))
    : checkPlantRows(await apiList<Product & { organization: number; site: number }>(scoped('/api/plans/site-context/?resource=products', scope)), scope);

export interface Site {
  id: number;
  name: string;
}

/**
 * The plants of a plant planner, each read through its own context: each list must be exactly that plant.
 * A failed read of a plant other than the selected one counts as no plant; `partial` tells that some are missing.
 */
export async function listPlantSites(organization: number, plants: number[], selected: number): Promise<{ sites: Site[]; partial: boolean }> {
  const lists = await Promise.all(plants.map(async (plant) => {
    const scope = { organization, site: plant };
    try {
      const rows = checkPlantRows(await apiList<Site & { organization: number; site: number }>(scoped('/api/plans/site-context/?resource=sites', scope)), scope);
      if (rows.length !== 1 || rows[0].id !== plant) throw new AnswerMismatch(TEXT.foreignPlant);
      return rows;
    } catch (e) {
      if (plant === selected) throw e;
      return [];
    }
  }));
  const sites = lists.flat();
  return { sites, partial: sites.length < plants.length };
}

export const listWorkCentres = async (scope: Scope): Promise<WorkCentre[]> =>
  scope.site === null
    ? apiList<WorkCentre>(scoped('/api/work-centers/', scope))
    : checkPlantRows(await apiList<WorkCentre & { organization: number }>(scoped('/api/plans/site-context/?resource=work_centers', scope)), scope);

export async function readCalculation(plan: number, scope: Scope): Promise<Calculation> {
  const c = await api<Calculation>(scoped(`/api/plans/${plan}/gantt/`, scope));
  if (!c || !c.plan || c.plan.id !== plan || (scope.site !== null && (c.plan.organization !== scope.organization || c.plan.site !== scope.site))) {
    throw new AnswerMismatch(TEXT.calculationMismatch);
  }
  return c;
}

export interface NewPlan {
  organization: number;
  name: string;
  horizon_start: string;
  horizon_end: string;
  mode: Mode;
  site?: number;
  order_ids: number[];
}

function samePlanFields(p: Plan, body: NewPlan): boolean {
  return isId(p.id) && p.organization === body.organization && p.name === body.name && p.horizon_start === body.horizon_start &&
    p.horizon_end === body.horizon_end && p.mode === body.mode && p.site === (body.site ?? null);
}

export async function createPlan(body: NewPlan, scope: Scope): Promise<Plan> {
  const p = await api<Plan>(scoped('/api/plans/', scope), {
    method: 'POST', body: JSON.stringify(body), ...(body.site !== undefined ? { expectedStatus: 201 } : {}),
  });
  if (!p || !samePlanFields(p, body)) throw new AnswerMismatch(TEXT.createMismatch);
  return p;
}

export async function readPlan(id: number, scope: Scope, expect?: NewPlan): Promise<Plan> {
  const p = await api<Plan>(scoped(`/api/plans/${id}/`, scope));
  if (!p || p.id !== id || (expect && !samePlanFields(p, expect))) {
    throw new AnswerMismatch('Свежее чтение не подтвердило назначение и поля созданного плана. Повтор создания запрещён.');
  }
  return p;
}

const linked = (p: Plan) => new Set(p.order_links.map((l) => l.order));

/** One phase of a composition change, with its answer checked. */
export async function sendPhase(plan: number, phase: 'add' | 'remove' | 'compute', ids: number[], mode: Mode, scope: Scope): Promise<void> {
  if (phase === 'compute') {
    const p = await api<Plan>(scoped(`/api/plans/${plan}/recompute/`, scope), { method: 'POST', body: JSON.stringify({ mode }) });
    if (!p || p.id !== plan || p.mode !== mode || typeof p.last_computed_at !== 'string' ||
      !/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/.test(p.last_computed_at)) {
      throw new AnswerMismatch(TEXT.phaseMismatch);
    }
    return;
  }
  const path = phase === 'add' ? 'add_orders' : 'remove_orders';
  const answer = await api<{ plan: Plan }>(scoped(`/api/plans/${plan}/${path}/`, scope), { method: 'POST', body: JSON.stringify({ order_ids: ids }) });
  const links = answer?.plan ? linked(answer.plan) : null;
  if (!links || answer.plan.id !== plan || !ids.every((o) => (phase === 'add' ? links.has(o) : !links.has(o)))) {
    throw new AnswerMismatch(TEXT.phaseMismatch);
  }
}

export const publishPlan = (plan: number, scope: Scope) => api<Plan>(scoped(`/api/plans/${plan}/publish/`, scope), { method: 'POST', body: '{}' });

export async function pinOperation(plan: number, operation: number, earlyStart: string, scope: Scope) {
  const a = await api<{ warnings: Plan['warnings'] }>(scoped(`/api/plans/${plan}/shift_operation/`, scope), {
    method: 'POST', body: JSON.stringify({ operation_id: operation, early_start: earlyStart, note: 'Ручной перенос из плана' }),
  });
  if (!a || !Array.isArray(a.warnings)) throw new AnswerMismatch(TEXT.calculationMismatch);
  return a.warnings;
}

export const clearPins = (plan: number, scope: Scope) => api(scoped(`/api/plans/${plan}/clear_pins/`, scope), { method: 'POST', body: '{}' });

export async function recompute(plan: number, mode: Mode, scope: Scope): Promise<Plan> {
  const p = await api<Plan>(scoped(`/api/plans/${plan}/recompute/`, scope), { method: 'POST', body: JSON.stringify({ mode }) });
  if (!p || p.id !== plan || p.mode !== mode || typeof p.last_computed_at !== 'string') throw new AnswerMismatch(TEXT.calculationMismatch);
  return p;
}

export async function chooseMachine(plan: number, operation: number, machine: number, scope: Scope) {
  const a = await api<{ equipment_id: number; calculated_revision_id: number }>(scoped(`/api/plans/${plan}/equipment-override/`, scope), {
    method: 'POST', body: JSON.stringify({ operation_id: operation, equipment_id: machine }),
  });
  if (!a || a.equipment_id !== machine || !isId(a.calculated_revision_id)) throw new AnswerMismatch(TEXT.calculationMismatch);
}

export const orderCommand = (order: number, action: 'assign-route' | 'confirm-demand' | 'release-to-work', body: object, scope: Scope) =>
  api<Order>(scoped(`/api/orders/${order}/${action}/`, scope), { method: 'POST', body: JSON.stringify(body) });

export interface WhatIfAnswer {
  delta_minutes: number;
  affected_operations: number;
  affected_orders: string[];
  assumption: string;
}

export async function simulate(plan: number, body: { scenario: string; equipment: number | null; material: string; value: number }, scope: Scope) {
  const a = await api<WhatIfAnswer>(scoped(`/api/plans/${plan}/simulate-disruption/`, scope), { method: 'POST', body: JSON.stringify(body) });
  if (!a || typeof a.delta_minutes !== 'number' || typeof a.affected_operations !== 'number' || !Array.isArray(a.affected_orders) || typeof a.assumption !== 'string') {
    throw new AnswerMismatch(TEXT.calculationMismatch);
  }
  return a;
}

export const readManualWorks = (plan: number, scope: Scope) =>
  api<{ plan: unknown; rows: unknown }>(scoped(`/api/mixed-timeline/?plan=${plan}`, scope));

export interface Pressure {
  resources: { resource: string; load_percent: number; operations: number; minutes: number; orders: string[]; single_point: boolean }[];
  recommendations: { action: string; basis: string; limitation: string }[];
}

export const readPressure = (plan: number, scope: Scope) => api<Pressure>(scoped(`/api/plans/${plan}/flow-constraints/`, scope));
