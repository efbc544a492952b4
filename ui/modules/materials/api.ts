// Typed reads of the materials page with their answer checks. Lists are read whole.
import { api, withOrg } from '../../frame/api/client';
import { apiList } from '../../frame/api/list';
import type {
  Availability, Bin, Hold, MaterialsData, Movement, Need, Order, StockItem, Supplier, Warehouse, Workspace,
} from './types';

export const TEXT = {
  plantAnswer: 'Ответ материалов выбранного завода не подтверждён.',
  plantCatalogues: 'Справочники материалов выбранного завода не подтверждены.',
  plantLinks: 'Связи материалов выбранного завода не подтверждены.',
  plantHolds: 'Блокировки выбранного завода не подтверждены.',
  otherOrganization: 'Данные другого предприятия.',
} as const;

/** Lists are asked in the largest pages the service gives, so 20,000 rows stay within the list helper's page limit. */
const PAGE = 'page_size=200';

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
export const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const isBool = (v: unknown): v is boolean => typeof v === 'boolean';

class Refused extends Error {}
function need(condition: boolean, text: string): asserts condition {
  if (!condition) throw new Refused(text);
}

function unique(rows: { id: number }[]): boolean {
  const seen = new Set<number>();
  for (const r of rows) {
    if (!isRec(r) || !isId(r.id) || seen.has(r.id)) return false;
    seen.add(r.id);
  }
  return true;
}

function path(base: string, org: number, site: number | null, extra = ''): string {
  const withSite = site === null ? base : `${base}${base.includes('?') ? '&' : '?'}site=${site}`;
  const full = withOrg(withSite, org);
  return extra ? `${full}&${extra}` : full;
}

const read = <T>(p: string) => api<T>(p, { expectedStatus: 200 });
const list = <T>(p: string) => apiList<T>(p, (page) => api(page, { expectedStatus: 200 }));

function checkWorkspace(w: unknown, org: number, site: number | null, text: string): Workspace {
  need(isRec(w) && w.organization === org, text);
  need(['can_read_warehouse', 'can_manage_warehouse', 'can_post', 'can_transfer'].every((k) => isBool(w[k])), text);
  if (site !== null) need(w.site === site && w.can_read_warehouse === true, text);
  return w as unknown as Workspace;
}

function checkAvailability(a: unknown, org: number, site: number | null, text: string): Availability {
  need(isRec(a) && typeof a.generated_at === 'string' && Array.isArray(a.rows), text);
  if (site !== null) need(a.organization === org && a.site === site && typeof a.semantics === 'string', text);
  return a as unknown as Availability;
}

function checkHolds(holds: Hold[], org: number): Hold[] {
  need(unique(holds), TEXT.plantHolds);
  need(holds.every((h) => h.organization === org && isBool(h.can_decide_hold) && isBool(h.can_dispose_hold)), TEXT.plantHolds);
  return holds;
}

/** The organisation's page without its movement journal, which is read on its own (it is by far the longest list). */
export async function readOrganisationMaterials(org: number): Promise<MaterialsData> {
  const [workspace, availability, warehouses, items, needs, holds, bins, suppliers, orders] = await Promise.all([
    read<unknown>(path('/api/warehouses/workspace/', org, null)),
    read<unknown>(path('/api/stock-balances/availability/', org, null)),
    list<Warehouse>(path('/api/warehouses/', org, null, PAGE)),
    list<StockItem>(path('/api/stock-items/', org, null, PAGE)),
    list<Need>(path('/api/procurement-needs/', org, null, PAGE)),
    list<Hold>(path('/api/stock-holds/', org, null, PAGE)),
    list<Bin>(path('/api/warehouse-bins/', org, null, PAGE)),
    list<Supplier>(path('/api/suppliers/', org, null, PAGE)),
    list<Order>(path('/api/orders/', org, null, PAGE)),
  ]);
  const ws = checkWorkspace(workspace, org, null, TEXT.otherOrganization);
  const av = checkAvailability(availability, org, null, TEXT.otherOrganization);
  need([warehouses, items, holds].every((rows) => (rows as { organization: number }[]).every((r) => r.organization === org)), TEXT.otherOrganization);
  return { qualityOnly: false, workspace: ws, availability: av, movements: [], warehouses, items, needs, holds, bins, suppliers, orders };
}

export async function readMovementJournal(org: number): Promise<Movement[]> {
  const movements = await list<Movement>(path('/api/stock-movements/', org, null, PAGE));
  need(movements.every((m) => m.organization === org), TEXT.otherOrganization);
  return movements;
}

/** Reads one plant and checks that every record belongs to it and refers only to what was read. */
export async function readPlantMaterials(org: number, site: number, stockViewed: boolean): Promise<MaterialsData> {
  if (!stockViewed) {
    const holds = await list<Hold>(path('/api/stock-holds/', org, site, PAGE));
    return {
      qualityOnly: true, workspace: null, availability: null, movements: [], warehouses: [], items: [], needs: [],
      holds: checkHolds(holds, org), bins: [], suppliers: [], orders: [],
    };
  }
  const [workspace, availability, movements, warehouses, items, needs, holds, bins, supplierAnswer] = await Promise.all([
    read<unknown>(path('/api/warehouses/workspace/', org, site)),
    read<unknown>(path('/api/stock-balances/availability/', org, site)),
    list<Movement>(path('/api/stock-movements/', org, site, PAGE)),
    list<Warehouse>(path('/api/warehouses/', org, site, PAGE)),
    list<StockItem>(path('/api/stock-items/', org, site, PAGE)),
    list<Need>(path('/api/procurement-needs/', org, site, PAGE)),
    list<Hold>(path('/api/stock-holds/', org, site, PAGE)),
    list<Bin>(path('/api/warehouse-bins/', org, site, PAGE)),
    read<unknown>(path('/api/warehouses/supplier-options/', org, site)),
  ]);
  const ws = checkWorkspace(workspace, org, site, TEXT.plantAnswer);
  const av = checkAvailability(availability, org, site, TEXT.plantAnswer);
  need(isRec(supplierAnswer) && supplierAnswer.organization === org && supplierAnswer.site === site && Array.isArray(supplierAnswer.results), TEXT.plantAnswer);
  const suppliers = supplierAnswer.results as Supplier[];
  need(
    suppliers.every((s) => isRec(s) && Object.keys(s).sort().join() === 'id,is_active,name' && typeof s.name === 'string' && s.is_active === true),
    TEXT.plantCatalogues,
  );
  need([warehouses, items, bins, suppliers].every(unique), TEXT.plantCatalogues);
  need(warehouses.every((w) => w.organization === org && w.site === site), TEXT.plantCatalogues);
  need(items.every((i) => i.organization === org && (i.site === null || i.site === site)), TEXT.plantCatalogues);
  need([movements, needs].every(unique), TEXT.plantLinks);
  checkHolds(holds, org);
  const whs = new Set(warehouses.map((w) => w.id));
  const its = new Set(items.map((i) => i.id));
  need(movements.every((m) => m.organization === org && whs.has(m.warehouse) && its.has(m.item)), TEXT.plantLinks);
  need(holds.every((h) => whs.has(h.warehouse) && its.has(h.item)), TEXT.plantLinks);
  need(bins.every((b) => whs.has(b.warehouse)), TEXT.plantLinks);
  need(needs.every((n) => its.has(n.material)), TEXT.plantLinks);
  return { qualityOnly: false, workspace: ws, availability: av, movements, warehouses, items, needs, holds, bins, suppliers, orders: [] };
}

export async function readAvailability(org: number, site: number | null): Promise<Availability> {
  return checkAvailability(await read<unknown>(path('/api/stock-balances/availability/', org, site)), org, site, site === null ? TEXT.otherOrganization : TEXT.plantAnswer);
}

export async function readHoldsOf(org: number, site: number | null): Promise<Hold[]> {
  return checkHolds(await list<Hold>(path('/api/stock-holds/', org, site, PAGE)), org);
}

export async function readNeeds(org: number, site: number | null): Promise<Need[]> {
  return list<Need>(path('/api/procurement-needs/', org, site, PAGE));
}

/** Issues of an item to an order, the candidates of a return. */
export async function readReturnCandidates(org: number, item: number, order: number): Promise<Movement[]> {
  const rows = await list<Movement>(path('/api/stock-movements/', org, null, `kind=issue&item=${item}&order=${order}&${PAGE}`));
  return rows.filter((m) => m.organization === org && m.kind === 'issue' && m.item === item && m.order === order);
}

export interface LotCandidate {
  id: number;
  order: number;
  order_number: string;
  item: number;
  lot_code: string;
  remaining_qty: string;
  unit: string;
}

export async function readFinishedLots(org: number, warehouse: number, item: number): Promise<LotCandidate[]> {
  const rows = await list<LotCandidate>(path('/api/stock-movements/finished-receipt-candidates/', org, null, `warehouse=${warehouse}&item=${item}`));
  return rows.filter((l) => isRec(l) && isId(l.id) && isId(l.order) && l.item === item);
}

/** The refusal text of a check, or null when the error came from elsewhere. */
export function refusalText(error: unknown): string | null {
  return error instanceof Refused ? error.message : null;
}

// Organisation-scope writes outside the stock journal: each carries a fresh key so a repeat is recognised.
const post = <T>(p: string, body: unknown) => api<T>(p, { method: 'POST', body: JSON.stringify(body) });

export function createHold(org: number, f: { warehouse: number; item: number; qty: string; reason: string; source: string }): Promise<Hold> {
  return post<Hold>(withOrg('/api/stock-holds/', org), { organization: org, ...f, idempotency_key: crypto.randomUUID() });
}

export function decideHold(org: number, hold: number, decision: 'release' | 'reject', reason: string): Promise<Hold> {
  return post<Hold>(withOrg(`/api/stock-holds/${hold}/decide/`, org), { decision, reason, idempotency_key: crypto.randomUUID() });
}

export function disposeHold(org: number, hold: number, f: { qty: string; bin: number | null; reason: string }): Promise<Hold> {
  return post<Hold>(withOrg(`/api/stock-holds/${hold}/dispose/`, org), { ...f, kind: 'writeoff', idempotency_key: crypto.randomUUID() });
}

export function refreshNeeds(org: number): Promise<unknown> {
  return post(withOrg('/api/procurement-needs/refresh/', org), { organization: org });
}
