// Reads of the order's lots, route links and transfers, and the two lot commands as the service
// takes them.

import { api, withOrg } from '../../../frame/api/client';
import type { OrderCommand, PullBody, TransferBody } from './records';

export interface Lot { id: number; code: string; qty: string; status: string; step: number | null; parents: number[] }
export interface RouteLink { id: number; from_name: string; to_name: string; transport: string; move_time_min: number }
export interface Transfer {
  id: number; lot: number; lot_code: string; from_center_name: string; to_center_name: string; qty: string; transport_label: string;
  status: string; dispatched_at: string; received_at: string | null;
}

const withSite = (path: string, org: number, site: number | null) =>
  withOrg(site === null ? path : `${path}${path.includes('?') ? '&' : '?'}site=${site}`, org);

const isId = (v: unknown) => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const rec = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

function list<T>(answer: unknown, valid: (v: Record<string, unknown>) => boolean, what: string): T[] {
  if (!Array.isArray(answer) || !answer.every((v) => valid(rec(v)))) throw new Error(`Ответ списка ${what} не подтверждён.`);
  return answer as T[];
}

export async function readLots(org: number, site: number | null, order: number): Promise<Lot[]> {
  const answer = await api<unknown>(withSite(`/api/production-lots/?order=${order}`, org, site), { expectedStatus: 200 });
  return list<Lot>(answer, (l) => isId(l.id) && typeof l.code === 'string' && typeof l.qty === 'string' && typeof l.status === 'string' &&
    (l.step === null || isId(l.step)) && Array.isArray(l.parents), 'партий');
}

export async function readLinks(org: number, site: number | null): Promise<RouteLink[]> {
  const answer = await api<unknown>(withSite('/api/interop-links/', org, site), { expectedStatus: 200 });
  return list<RouteLink>(answer, (l) => isId(l.id) && typeof l.from_name === 'string' && typeof l.to_name === 'string', 'маршрутов');
}

/** Transfers of the order's lots only, whatever else the service lists. */
export async function readTransfers(org: number, site: number | null, order: number, lots: Set<number> | null): Promise<Transfer[]> {
  const answer = await api<unknown>(withSite(`/api/internal-transfers/?order=${order}`, org, site), { expectedStatus: 200 });
  const all = list<Transfer>(answer, (t) => isId(t.id) && isId(t.lot) && typeof t.qty === 'string' && typeof t.status === 'string', 'перемещений');
  return lots === null ? all : all.filter((t) => lots.has(t.lot));
}

/** Sends the stored body of a lot command unchanged. */
export function postCommand(org: number, site: number | null, record: OrderCommand): Promise<unknown> {
  if (record.mode === 'transfer') {
    return api(withSite('/api/internal-transfers/', org, site), { method: 'POST', expectedStatus: 201, body: JSON.stringify(record.body as TransferBody) });
  }
  return api(withSite(`/api/order-steps/${record.target}/authorize-pull-batch/`, org, site), {
    method: 'POST', expectedStatus: 200, body: JSON.stringify(record.body as PullBody),
  });
}
