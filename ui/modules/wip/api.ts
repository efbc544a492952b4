// Reads and commands of the work-in-progress, andon and personal screens, with their answer checks.
import { api, withOrg } from '../../frame/api/client';
import { apiList } from '../../frame/api/list';

export interface WipLot {
  id: number;
  order_number: string;
  location_name: string;
  qty: string;
  label_code: string;
  age_hours: number | null;
}

export interface BufferRow {
  lot: string;
  order: string;
  qty: string;
  state: string;
}

export interface Buffer {
  work_center: number;
  code: string;
  name: string;
  occupied: string;
  free: string | null;
  cap: number | null;
  rows: BufferRow[];
}

export type SignalStatus = 'open' | 'ack' | 'resolved';

export interface AndonSignal {
  id: number;
  title: string;
  status: SignalStatus;
  escalate_after_min: number;
  escalated: boolean;
  created_at: string;
}

export const UNREADABLE = 'Ответ сервиса не распознан.';

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const isText = (v: unknown): v is string => typeof v === 'string';

function rows<T>(list: unknown[], valid: (r: Record<string, unknown>) => boolean): T[] {
  if (!list.every((r) => isObject(r) && valid(r))) throw new Error(UNREADABLE);
  return list as T[];
}

// Ages and amounts are shown as sent; the panels decide what is usable, so a bad age never hides a lot.
const lotValid = (r: Record<string, unknown>) =>
  isId(r.id) && isText(r.order_number) && isText(r.location_name) && isText(r.qty) && isText(r.label_code) &&
  (r.age_hours === null || typeof r.age_hours === 'number' || r.age_hours === undefined);

const bufferValid = (r: Record<string, unknown>) =>
  isId(r.work_center) && isText(r.code) && isText(r.name) && (isText(r.occupied) || r.occupied === null) &&
  (r.free === null || r.free === undefined || isText(r.free)) && (r.cap === null || typeof r.cap === 'number') &&
  Array.isArray(r.rows) && r.rows.every((x) => isObject(x) && isText(x.order) && isText(x.qty) && isText(x.state));

const STATUSES: readonly string[] = ['open', 'ack', 'resolved'];
const signalValid = (r: Record<string, unknown>) =>
  isId(r.id) && isText(r.title) && STATUSES.includes(r.status as string) && typeof r.escalate_after_min === 'number' &&
  typeof r.escalated === 'boolean' && isText(r.created_at);

export async function readLots(org: number): Promise<WipLot[]> {
  return rows<WipLot>(await apiList(withOrg('/api/wip-lots/?page_size=200', org)), lotValid);
}

export async function readBuffers(org: number): Promise<Buffer[]> {
  return rows<Buffer>(await apiList(withOrg('/api/wip-lots/occupancy/?page_size=200', org)), bufferValid);
}

export async function readSignals(org: number): Promise<AndonSignal[]> {
  return rows<AndonSignal>(await apiList(withOrg('/api/andon/?page_size=200', org)), signalValid);
}

/** Accepts ("ack") or closes ("resolve") one signal; the answer must be that signal in its new state. */
export async function stepSignal(org: number, id: number, step: 'ack' | 'resolve'): Promise<void> {
  const answer = await api(withOrg(`/api/andon/${id}/${step}/`, org), { method: 'POST' });
  const expected = step === 'ack' ? 'ack' : 'resolved';
  if (!isObject(answer) || answer.id !== id || answer.status !== expected) throw new Error(UNREADABLE);
}
