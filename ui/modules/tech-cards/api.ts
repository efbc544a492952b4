// Reads of the technology-card screen, each checked against its request before it is shown.

import { api } from '../../frame/api/client';
import { apiList } from '../../frame/api/list';
import type { Card, MaterialNorm, Product } from './types';

export interface Scope {
  organization: number;
  /** The plant of a plant page (`?site=`), else null. */
  site: number | null;
}

export const ANSWER_TEXT = {
  otherScope: 'Данные другого завода.',
  badAnswer: 'Ответ сервера не подтверждён.',
} as const;

/** Query of a request in this scope: "organization" and, on a plant page, "site". */
export function scopeQuery(scope: Scope, extra: Record<string, string | number> = {}): string {
  const q = new URLSearchParams({ organization: String(scope.organization) });
  if (scope.site !== null) q.set('site', String(scope.site));
  for (const [k, v] of Object.entries(extra)) q.set(k, String(v));
  return q.toString();
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** A card of this scope: the organisation's, and on a plant page the plant's own or an organisation master. */
export function isCardOf(value: unknown, scope: Scope): value is Card {
  if (!isObject(value) || !isId(value.id) || value.organization !== scope.organization) return false;
  if (scope.site === null ? value.site !== null : value.site !== scope.site && value.site !== null) return false;
  return typeof value.code === 'string' && isId(value.version) && typeof value.status === 'string' && Number.isInteger(value.revision);
}

function checked<T>(items: unknown[], ok: (v: unknown) => v is T): T[] {
  if (!items.every(ok)) throw new Error(ANSWER_TEXT.otherScope);
  return items as T[];
}

export interface ProductPage {
  count: number;
  results: Product[];
  hasNext: boolean;
}

export async function readProducts(scope: Scope, search: string, page: number): Promise<ProductPage> {
  const extra: Record<string, string | number> = { page_size: 25 };
  if (search.trim()) extra.search = search.trim();
  if (page > 1) extra.page = page;
  // A plant page reads the organisation's products under its own plant right.
  const answer = await api<{ count: number; next: string | null; results: unknown[] }>(`/api/products/?${scopeQuery(scope, extra)}`);
  if (!isObject(answer) || !Array.isArray(answer.results)) throw new Error(ANSWER_TEXT.badAnswer);
  const results = checked(answer.results, (p): p is Product => isObject(p) && isId(p.id) && p.organization === scope.organization);
  return { count: answer.count, results, hasNext: !!answer.next };
}

/** One product by its id (the page's "create" key), or null when the organisation has none such. */
export async function readProduct(scope: Scope, id: number): Promise<Product | null> {
  const answer = await api<{ results: unknown[] }>(`/api/products/?${scopeQuery(scope, { id })}`);
  if (!isObject(answer) || !Array.isArray(answer.results)) throw new Error(ANSWER_TEXT.badAnswer);
  const found = answer.results.find((p): p is Product => isObject(p) && p.id === id && p.organization === scope.organization);
  return found ?? null;
}

/** Every card of a product (or of a code) in this scope, read whole. */
export async function readCards(scope: Scope, filter: { product?: number; code?: string }): Promise<Card[]> {
  // The service gives card lists pages of up to 1000 rows.
  const extra: Record<string, string | number> = { page_size: 1000 };
  if (filter.product !== undefined) extra.product = filter.product;
  if (filter.code !== undefined) extra.code = filter.code;
  const cards = await apiList<unknown>(`/api/tech-cards/?${scopeQuery(scope, extra)}`);
  return checked(cards, (c): c is Card => isCardOf(c, scope));
}

export function cardPath(scope: Scope, id: number): string {
  // A plant reads an organisation master with both keys; its own cards the same way.
  return `/api/tech-cards/${id}/?${scopeQuery(scope)}`;
}

export async function readCard(scope: Scope, id: number): Promise<Card> {
  const card = await api<unknown>(cardPath(scope, id));
  if (!isCardOf(card, scope) || card.id !== id || !Array.isArray(card.steps)) throw new Error(ANSWER_TEXT.otherScope);
  return card;
}

export async function readMaterials(scope: Scope, card: number): Promise<MaterialNorm[]> {
  const list = await apiList<unknown>(`/api/tech-card-materials/?${scopeQuery(scope, { tech_card: card, page_size: 200 })}`);
  return checked(list, (m): m is MaterialNorm => isObject(m) && isId(m.id) && m.organization === scope.organization && m.tech_card === card);
}

export interface MovementNorm {
  duration_min: string;
  distance_m: string;
  transport: string;
}

export async function resolveMovement(scope: Scope, from: { type: string; id: number }, to: { type: string; id: number }): Promise<MovementNorm[]> {
  const answer = await api<{ organization: number; results: MovementNorm[] }>(
    `/api/movement-rules/resolve/?${scopeQuery(scope, { from_type: from.type, from_id: from.id, to_type: to.type, to_id: to.id })}`,
  );
  if (!isObject(answer) || answer.organization !== scope.organization || !Array.isArray(answer.results)) throw new Error(ANSWER_TEXT.badAnswer);
  return answer.results;
}

export async function transition(scope: Scope, card: number, action: 'submit' | 'publish'): Promise<Card> {
  const answer = await api<unknown>(`/api/tech-cards/${card}/${action}/?${scopeQuery(scope)}`, { method: 'POST', body: '{}', expectedStatus: 200 });
  if (!isCardOf(answer, scope) || answer.id !== card) throw new Error(ANSWER_TEXT.badAnswer);
  return answer;
}

export interface WorkCenter {
  id: number;
  code: string;
  name: string;
  site: number;
}

export async function addWorkElement(scope: Scope, body: Record<string, unknown>): Promise<void> {
  const answer = await api<unknown>(`/api/operation-work-elements/?${scopeQuery(scope)}`, { method: 'POST', body: JSON.stringify(body), expectedStatus: 201 });
  if (!isObject(answer) || answer.tech_step !== body.tech_step || answer.name !== body.name) throw new Error(ANSWER_TEXT.badAnswer);
}

export interface BalancePreview {
  card: number;
  revision: number;
  qty: number;
  proposals: { element: number; name: string; from_step: number; to_step: number; load_min: string }[];
}

export async function readBalance(scope: Scope, card: number, qty: number): Promise<BalancePreview> {
  const answer = await api<unknown>(`/api/tech-cards/${card}/balance-elements/?${scopeQuery(scope, { qty })}`);
  if (!isObject(answer) || answer.card !== card || !Number.isInteger(answer.revision) || !Array.isArray(answer.proposals)) {
    throw new Error('Ответ балансировки выбранной техкарты не подтверждён.');
  }
  return answer as unknown as BalancePreview;
}

export async function readMasterProduct(scope: Scope, card: number): Promise<Product | null> {
  const answer = await api<{ results: Product[] }>(`/api/tech-cards/${card}/site-references/?${scopeQuery(scope, { resource: 'products' })}`);
  return isObject(answer) && Array.isArray(answer.results) ? (answer.results[0] ?? null) : null;
}

export interface Places {
  sites: { id: number; code: string; name: string }[];
  work_centers: (WorkCenter & { workshop: number; equipment_kinds: string[] })[];
  workshops: { id: number; code: string; name: string; site: number }[];
  warehouses: { id: number; code: string; name: string; site: number }[];
}

/** Work centres, workshops and warehouses the step editor offers in this scope. */
export async function readPlaces(scope: Scope): Promise<Places> {
  const answer = await api<Record<string, unknown>>(`/api/tech-card-steps/places/?${scopeQuery(scope)}`);
  if (!isObject(answer) || answer.organization !== scope.organization || (answer.site ?? null) !== scope.site) throw new Error(ANSWER_TEXT.otherScope);
  return answer as unknown as Places;
}
