// Requests of the step's extras and the two worker tabs, with the checks of their answers.
import { api, withOrg } from '../../../frame/api/client';
import { fetchBoundedFile } from '../../../frame/api/download';

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

export class AnswerMismatch extends Error {}

// ---- additional tasks --------------------------------------------------------------------------

export interface AdditionalTask {
  id: number;
  title: string;
  description: string;
  status: 'open' | 'doing' | 'done';
  scheduled_start: string | null;
  scheduled_end: string | null;
  updated_at: string;
}

function validTask(t: unknown): t is AdditionalTask {
  return (
    isObject(t) && isId(t.id) && typeof t.title === 'string' && typeof t.description === 'string' &&
    (t.status === 'open' || t.status === 'doing' || t.status === 'done') && typeof t.updated_at === 'string'
  );
}

export async function readAdditionalTasks(org: number, task: number | null): Promise<{ items: AdditionalTask[]; timezone: string }> {
  const a = await api(withOrg(`/api/me/additional-tasks/${task ? `?task=${task}` : ''}`, org));
  if (!isObject(a) || a.organization !== org || !Array.isArray(a.items) || !a.items.every(validTask) || typeof a.timezone !== 'string') {
    throw new AnswerMismatch();
  }
  if (task !== null && (a.kind !== 'additional' || a.mode !== 'additional' || a.requested_task !== task || a.items.length !== 1 || a.items[0].id !== task)) {
    throw new AnswerMismatch();
  }
  return { items: a.items, timezone: a.timezone };
}

export interface TaskActionBody {
  action: 'start' | 'finish';
  client_id: string;
  expected_updated_at: string;
}

/** The answer must name the same task and organisation and show the action's status. */
export function taskAnswerMatches(answer: unknown, org: number, id: number, action: TaskActionBody['action']): answer is AdditionalTask {
  return isObject(answer) && answer.id === id && answer.organization === org && answer.status === (action === 'start' ? 'doing' : 'done');
}

export function sendTaskAction(org: number, id: number, body: TaskActionBody): Promise<unknown> {
  return api(withOrg(`/api/workplace-tasks/${id}/timed-action/`, org), { method: 'POST', body: JSON.stringify(body), expectedStatus: 200 });
}

// ---- shared one-off work -----------------------------------------------------------------------

export interface ManualWork {
  work_id: number;
  plan_id: number;
  title: string;
  start: string;
  end: string;
  equipment_id: number | null;
  estimated_minutes: number;
  shared_worker_count: number;
  participation_status: 'not_started' | 'in_progress' | 'done';
  own_labor_minutes: number;
  shared_machine_actual_minutes: number;
}

export async function readManualWorks(org: number): Promise<ManualWork[]> {
  const a = await api(withOrg('/api/my-manual-work/', org));
  if (!isObject(a) || a.shared_work_is_single_task !== true || !Array.isArray(a.tasks)) throw new AnswerMismatch();
  return (a.tasks as unknown[]).filter(
    (t): t is ManualWork => isObject(t) && t.organization === org && isId(t.work_id) && typeof t.title === 'string' && typeof t.start === 'string',
  );
}

export interface Participation {
  work: number;
  key: string;
  action: 'start' | 'finish';
}

/** Sent once: a 401 is not answered by a renewal and a second send. */
export function sendParticipation(org: number, p: Participation): Promise<unknown> {
  return api(withOrg(`/api/manual-works/${p.work}/participation/`, org), {
    method: 'POST',
    body: JSON.stringify({ action: p.action, idempotency_key: p.key }),
    expectedStatus: 200,
    _retry: true,
  });
}

export function participationMatches(answer: unknown, p: Participation): boolean {
  return isObject(answer) && answer.work_id === p.work && answer.shared_task_count === 1 && answer.status === (p.action === 'start' ? 'in_progress' : 'done');
}

export function participationReceiptMatches(receipt: unknown, p: Participation): boolean {
  if (!isObject(receipt) || receipt.command_id !== p.key || receipt.work_id !== p.work || receipt.action !== p.action || receipt.shared_task_count !== 1) return false;
  return p.action === 'start' ? receipt.status === 'in_progress' || receipt.status === 'done' : receipt.status === 'done';
}

export function readParticipationReceipt(org: number, key: string): Promise<unknown> {
  return api(withOrg(`/api/manual-participation-commands/${encodeURIComponent(key)}/`, org), { expectedStatus: 200 });
}

// ---- routine meters ----------------------------------------------------------------------------

export interface RoutineMeter {
  equipment: number;
  equipment_code: string;
  equipment_name: string;
  value: string | null;
  cadence_state: string;
  latest_reading: number | null;
  can_record_routine: boolean;
}

export async function readMeters(org: number): Promise<RoutineMeter[]> {
  const a = await api(withOrg('/api/me/equipment-routine-meters/', org));
  if (!isObject(a) || !Array.isArray(a.results)) throw new AnswerMismatch();
  return (a.results as unknown[]).filter(
    (m): m is RoutineMeter => isObject(m) && m.organization === org && isId(m.equipment) && typeof m.equipment_name === 'string',
  );
}

export function sendRoutineReading(org: number, equipment: number, body: object): Promise<unknown> {
  return api(withOrg(`/api/equipment-routine-meters/${equipment}/`, org), { method: 'POST', body: JSON.stringify(body), expectedStatus: [200, 201] });
}

// ---- the step ------------------------------------------------------------------------------------

export interface SelfCheck {
  gate_id: number;
  name: string;
  method: string;
  checklist: string[];
  require_signature: boolean;
  require_photo: boolean;
  confirmed: boolean;
  /** The lot this entry checks, with what of it is still to be checked; null for a check of the step as a whole. */
  lot: SelfCheckLot | null;
}

export interface SelfCheckLot {
  id: number;
  code: string;
  qty: string;
  remaining: string;
}

const DECIMAL = /^\d{1,12}(\.\d{1,3})?$/;

function validCheckLot(l: unknown): l is SelfCheckLot | null {
  return l === null || (isObject(l) && isId(l.id) && typeof l.code === 'string' && typeof l.qty === 'string' && DECIMAL.test(l.qty) && typeof l.remaining === 'string' && DECIMAL.test(l.remaining));
}

export interface StepDocument {
  id: string;
  title: string;
  format: string;
}

export interface StepExtrasData {
  equipment: { id: number; code: string; name: string; model: string; inventory_number: string } | null;
  self_checks: SelfCheck[];
  documents: StepDocument[];
  standard: { code: string; version: number; title: string; summary: string } | null;
  /** Lots at the step that a check may name (good or to be reworked). */
  lots: Lot[];
}

export async function readStepExtras(org: number, step: number): Promise<StepExtrasData> {
  const a = await api(withOrg(`/api/me/worker-tasks/${step}/extras/`, org));
  if (!isObject(a) || a.step !== step || a.organization !== org || !Array.isArray(a.self_checks) || !Array.isArray(a.documents)) throw new AnswerMismatch();
  // An entry without the member comes from a service that lists checks per step only.
  const checks = (a.self_checks as unknown[]).map((c) => (isObject(c) && c.lot === undefined ? { ...c, lot: null } : c));
  if (!checks.every((c) => isObject(c) && isId(c.gate_id) && typeof c.name === 'string' && validCheckLot(c.lot))) throw new AnswerMismatch();
  const lots = Array.isArray(a.lots) ? a.lots.filter((r): r is Lot => isObject(r) && isId(r.id) && typeof r.code === 'string' && (r.status === 'good' || r.status === 'rework')) : [];
  return { ...(a as unknown as StepExtrasData), self_checks: checks as SelfCheck[], lots };
}

export interface MachineState {
  step: number;
  equipment: number | null;
  sequence: number;
  observations: { id: number; state: string; reason: string; observed_at: string; sequence: number }[];
  policy: Policy | null;
}

export async function readMachine(org: number, step: number): Promise<MachineState> {
  const a = await api(withOrg(`/api/me/worker-tasks/${step}/machine/`, org));
  if (!isObject(a) || a.step !== step || typeof a.sequence !== 'number' || !Array.isArray(a.observations)) throw new AnswerMismatch();
  return a as unknown as MachineState;
}

export function postMachine(org: number, body: object): Promise<unknown> {
  return api(withOrg('/api/me/machine-observations/', org), { method: 'POST', body: JSON.stringify(body), expectedStatus: [200, 201] });
}

export interface Policy {
  equipment: number;
  basis: 'machine_time' | 'labor_time' | null;
  revision: number;
}

export async function readPolicy(org: number, equipment: number): Promise<Policy> {
  const a = await api(withOrg(`/api/equipment/${equipment}/production-metrics-policy/`, org));
  if (!isObject(a) || a.equipment !== equipment || typeof a.revision !== 'number') throw new AnswerMismatch();
  return a as unknown as Policy;
}

export function sendPolicy(org: number, equipment: number, body: object): Promise<unknown> {
  return api(withOrg(`/api/equipment/${equipment}/production-metrics-policy/`, org), { method: 'PATCH', body: JSON.stringify(body), expectedStatus: 200 });
}

export interface Lot {
  id: number;
  code: string;
  status: string;
  qty?: string;
}

export function postInspection(org: number, form: FormData): Promise<unknown> {
  return api(withOrg('/api/quality-inspections/', org), { method: 'POST', body: form, expectedStatus: [200, 201] });
}

export const DOWNLOAD_LIMIT = 52_428_800;
export const DOWNLOAD_TIMEOUT_MS = 30_000;

/** The bytes of a document: at most `limit` bytes within `timeoutMs`, else an error. */
export const fetchDocument = fetchBoundedFile;
