// Requests of the worker workspace and the checks of their answers.

import { ApiError, api, withOrg } from '../../frame/api/client';
import { BOARD_TEXT, FRAME_TEXT, HANDOVER_TEXT } from './texts';
import { workspacesQuery, type AssignmentLink } from './link';
import { checkWorkspaces, type Workspaces } from './workspaces';

export interface Quantities {
  good: string | null;
  scrap: string | null;
  in_work: string | null;
}

export interface Operation {
  id: number;
  order_number: string;
  title: string;
  product_name: string;
  status: string;
  work_center: string | null;
  planned_min: number | null;
  actual_min: number | null;
  quantities: Quantities;
  assigned_for_at: string | null;
  open_alarms: number;
  revision?: number;
}

export interface OperationDetail extends Operation {
  movement: string;
  operation_notes: string;
  equipment: { id: number; code: string; name: string; model: string; inventory_number: string } | null;
  requires_input_lot: boolean;
  input_lots: { id: number; code: string }[];
  standard: { code: string; version: string | number; title: string; summary: string } | null;
  work_events?: { id: number; action: string; occurred_at: string; reason: string }[];
}

export interface TaskList {
  items: Operation[];
  shift_state: string;
  profile_present: boolean;
}

const obj = (v: unknown): Record<string, unknown> | null =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const decimal = (v: unknown) => v === null || (typeof v === 'string' && /^-?\d+(\.\d+)?$/.test(v));

export function isOperation(v: unknown): v is Operation {
  const o = obj(v);
  const q = obj(o?.quantities);
  return (
    !!o && !!q && Number.isSafeInteger(o.id) && (o.id as number) > 0 && typeof o.order_number === 'string' && typeof o.title === 'string' &&
    typeof o.status === 'string' && decimal(q.good) && decimal(q.scrap) && decimal(q.in_work) &&
    (o.assigned_for_at === null || (typeof o.assigned_for_at === 'string' && !Number.isNaN(Date.parse(o.assigned_for_at))))
  );
}

export function checkTaskList(answer: unknown): TaskList {
  const a = obj(answer);
  if (!a || !Array.isArray(a.items) || typeof a.shift_state !== 'string' || typeof a.profile_present !== 'boolean' || !a.items.every(isOperation)) {
    throw new Error(BOARD_TEXT.badList);
  }
  return { items: a.items as Operation[], shift_state: a.shift_state, profile_present: a.profile_present };
}

export async function readWorkspaces(organization: number, link: AssignmentLink): Promise<Workspaces> {
  let answer: unknown;
  try {
    answer = await api(withOrg(`/api/me/mobile-workspaces/${workspacesQuery(link)}`, organization));
  } catch (error) {
    // An assignment the service does not confirm for this member is never guessed at.
    if (link.kind === 'task' && error instanceof ApiError && (error.status === 403 || error.status === 404)) throw new Error(FRAME_TEXT.accessNotConfirmed);
    throw error;
  }
  return checkWorkspaces(answer, organization, link);
}

export async function readTaskList(organization: number): Promise<TaskList> {
  return checkTaskList(await api(withOrg('/api/me/worker-tasks/', organization)));
}

export async function readOperation(organization: number, id: number): Promise<OperationDetail> {
  const answer = await api(withOrg(`/api/me/worker-tasks/${id}/`, organization));
  if (!isOperation(answer) || answer.id !== id) throw new Error(BOARD_TEXT.mismatch);
  return answer as OperationDetail;
}

export interface Handover {
  id: number;
  title: string;
  text: string;
}

export async function readHandovers(organization: number): Promise<Handover[]> {
  const a = obj(await api(withOrg('/api/me/handover-notifications/', organization)));
  const items = a?.items;
  const ok = a?.organization === organization && Array.isArray(items) &&
    items.every((i) => { const o = obj(i); return !!o && Number.isSafeInteger(o.id) && typeof o.title === 'string' && typeof o.text === 'string'; });
  if (!ok) throw new Error(HANDOVER_TEXT.mismatch);
  return items as Handover[];
}
