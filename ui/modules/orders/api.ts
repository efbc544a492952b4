// Reads and step commands of the order screens with their answer checks.

import { api, withOrg } from '../../frame/api/client';
import { apiList } from '../../frame/api/list';
import { CARD_TEXT } from './labels';
import { checkKanban, isId, type Kanban } from './board';

export interface Step {
  id: number;
  sequence: number;
  name: string;
  work_center: number | null;
  work_center_name: string | null;
  planned_min: number;
  actual_min: number | null;
  status: string;
  assignee: number | null;
  assignee_name?: string | null;
  standard_title: string | null;
  pull_authorized_qty: string;
  quantities: { input: string; good: string; scrap: string; in_work: string; available_to_transfer: string };
  snapshot?: { quality_gates?: QualityGate[] };
}

export interface QualityGate {
  id: number;
  name: string;
  method: string | null;
  checker: string | null;
  checklist: string;
}

export interface ComponentOrder {
  id: number;
  number: string;
  product_name: string;
  qty: string;
  status: string;
  site: number;
}

export interface Order {
  id: number;
  organization: number;
  site: number;
  number: string;
  product_name: string;
  customer_name: string | null;
  qty: string;
  status: string;
  tech_card_code: string | null;
  tech_card_version: number | null;
  execution_detail: string;
  due_date: string | null;
  can_manage_component_orders?: boolean;
  component_orders?: ComponentOrder[];
  steps: Step[];
}

export interface Person {
  id: number;
  full_name: string;
  position: string;
}

export interface ListedOrder {
  id: number;
  number: string;
  product_name: string;
  qty: string;
  status: string;
  due_date: string | null;
  site: number;
}

const withSite = (path: string, org: number, site: number | null) =>
  withOrg(site === null ? path : `${path}${path.includes('?') ? '&' : '?'}site=${site}`, org);

export async function readKanban(org: number, site: number | null): Promise<Kanban> {
  return checkKanban(await api<unknown>(withSite('/api/orders/kanban/', org, site), { expectedStatus: 200 }), site);
}

export function readOrders(org: number, site: number | null): Promise<ListedOrder[]> {
  return apiList<ListedOrder>(withSite('/api/orders/?page_size=200', org, site), (page) => api(page, { expectedStatus: 200 }));
}

/** The order of the card; the answer must be the order asked for. */
export function checkOrder(answer: unknown, id: number): Order {
  const o = answer as Partial<Order> | null;
  if (!o || typeof o !== 'object' || o.id !== id || !Array.isArray(o.steps) || !o.steps.every((s) => isId(s?.id))) {
    throw new Error(CARD_TEXT.otherOrder);
  }
  return o as Order;
}

export async function readOrder(org: number, id: number, site: number | null): Promise<Order> {
  const order = checkOrder(await api<unknown>(withSite(`/api/orders/${id}/`, org, site), { expectedStatus: 200 }), id);
  if (site !== null && order.site !== site) throw new Error(CARD_TEXT.otherOrder);
  return order;
}

export function readAssignable(org: number, workCenter: number, site: number | null): Promise<Person[]> {
  return api<Person[]>(withSite(`/api/employees/assignable/?work_center=${workCenter}`, org, site), { expectedStatus: 200 });
}

export type StepAction = 'assign' | 'start' | 'complete' | 'block';

export function sendStepCommand(
  org: number, site: number | null, step: number, action: StepAction, body?: Record<string, unknown>,
): Promise<unknown> {
  return api(withSite(`/api/order-steps/${step}/${action}/`, org, site), {
    method: 'POST',
    expectedStatus: 200,
    ...(body ? { body: JSON.stringify(body) } : {}),
  });
}

export function sendQuantityFact(org: number, site: number | null, step: number, body: Record<string, unknown>): Promise<unknown> {
  return api(withSite(`/api/order-steps/${step}/quantity/`, org, site), { method: 'POST', expectedStatus: 201, body: JSON.stringify(body) });
}
