// The offline queue of the worker screens: actions kept in local storage per user and
// organisation, synchronised in order under an exclusive lock. Stored actions this version
// cannot read are never dropped: the exact text goes to a quarantine first, from which the
// user can save a recovery copy.

import { api, ApiError, getAccessToken, sessionGeneration } from '../api/client';
import { TEXT } from '../api/errors';
import { emit, OFFLINE_QUEUE_CHANGED } from '../events';
import { canonicalJson } from './canonical';
import { JournalError } from './errors';
import { newCommandKey } from './keys';
import { withExclusiveLock } from './locks';
import { compareAndWrite, readText, storedKeys, storeOf } from './storage';

export type ActionType = 'step_start' | 'quantity_fact' | 'andon_open' | 'operation_work_event';
export type ActionStatus = 'pending' | 'failed' | 'synced';

export interface OfflineAction {
  client_id: string;
  action_type: ActionType;
  version?: 1;
  schema_version?: 1;
  payload: Record<string, unknown>;
  created_at: string;
  device_label: string;
  status: ActionStatus;
  error?: string;
  http_status?: number;
  retry_blocked?: boolean;
  synced_at?: string;
  routing?: 'notified' | 'unrouted' | 'unknown';
  issue_id?: number;
}

export interface QuarantineSnapshot {
  raw: string;
  invalid_records: number;
  captured_at: string;
}

export const QUEUE_PREFIX = 'qor_offline_queue:';
export const QUARANTINE_PREFIX = 'qor_offline_quarantine:';
export const DEVICE_LABEL = 'tablet-rm';
const KEEP_SYNCED = 12;
/** Actions per batch request: the service reads at most 1000, so a longer backlog goes in several. */
const MAX_BATCH = 500;
const BLOCKING = [400, 403, 404, 409, 422];

export const QUEUE_TEXT = {
  keyTaken: 'Ключ события уже связан с другой командой.',
  badEvent: 'Некорректная команда события. Очередь не изменена.',
  savedOffline: 'Команда сохранена на устройстве: ожидает отправки.',
  eventLost: 'Не удалось сохранить событие. Отправка не выполнена.',
  quarantineDamaged: 'Карантин команд повреждён. Сохраните копию для восстановления; очередь не перезаписана.',
  quarantineFailed: 'Не удалось сохранить несовместимые команды в карантин. Исходная очередь не изменена. Освободите место или сохраните копию.',
  notApplied: 'Сервер не применил действие',
  eventUnchecked: 'Не удалось проверить подтверждение события; повтор сохранён с тем же ключом.',
  needRecovery: 'Требуют восстановления: ',
  saveCopy: 'Сохранить копию для восстановления',
  shellUnsupported: 'Сохранение файла в этой оболочке пока не поддерживается. Используйте веб-версию на компьютере.',
  fileDiffers: 'Запись файла не подтверждена: содержимое при проверке отличается.',
  pickerType: 'Копия команд QOR STUDIO (JSON)',
} as const;

export const queueKey = (user: number, organization: number) => `${QUEUE_PREFIX}${user}:${organization}`;
export const quarantineKey = (user: number, organization: number) => `${QUARANTINE_PREFIX}${user}:${organization}`;
export const queueLockName = (user: number, organization: number) => `qor-offline:${user}:${organization}`;

// ---- erase epoch ----------------------------------------------------------------------------

let eraseEpoch = 0;

/** Raised when a user's queue is erased, so queue work already in flight stops touching storage. */
export function raiseEraseEpoch(): void {
  eraseEpoch += 1;
}

export function currentEraseEpoch(): number {
  return eraseEpoch;
}

// ---- validation -----------------------------------------------------------------------------

const TYPES: ActionType[] = ['step_start', 'quantity_fact', 'andon_open', 'operation_work_event'];
const WORK_ACTIONS = ['start', 'pause', 'resume', 'finish'];
const MACHINE_USAGE = ['usage_protocol', 'usage_equipment', 'actual_tool', 'processed_material', 'material_issue', 'material_label', 'material_grade'];
const WORK_MEMBERS = ['step_id', 'action', 'occurred_at', 'reason', 'expected_revision', 'idempotency_key'];

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** A work-event payload that may be sent for the action `clientId`. */
export function validWorkEvent(payload: unknown, clientId: string): boolean {
  if (!isObject(payload)) return false;
  if (MACHINE_USAGE.some((m) => Object.hasOwn(payload, m))) return false;
  if (!Object.keys(payload).every((m) => WORK_MEMBERS.includes(m))) return false;
  const p = payload;
  return (
    typeof p.step_id === 'number' && Number.isSafeInteger(p.step_id) && p.step_id > 0 &&
    WORK_ACTIONS.includes(p.action as string) &&
    typeof p.occurred_at === 'string' && /(Z|[+-]\d{2}:?\d{2})$/.test(p.occurred_at) && Number.isFinite(Date.parse(p.occurred_at)) &&
    (p.reason === undefined || p.reason === null || (typeof p.reason === 'string' && p.reason.length <= 500)) &&
    typeof p.expected_revision === 'number' && Number.isSafeInteger(p.expected_revision) && p.expected_revision >= 0 &&
    typeof p.idempotency_key === 'string' && p.idempotency_key === clientId && clientId.length >= 8 && clientId.length <= 128
  );
}

export function validAction(value: unknown): value is OfflineAction {
  if (!isObject(value)) return false;
  const a = value;
  if (typeof a.client_id !== 'string' || a.client_id === '') return false;
  if (!TYPES.includes(a.action_type as ActionType)) return false;
  if ((a.version !== undefined && a.version !== 1) || (a.schema_version !== undefined && a.schema_version !== 1)) return false;
  if (!isObject(a.payload)) return false;
  if (!['pending', 'failed', 'synced'].includes(a.status as string)) return false;
  if (typeof a.created_at !== 'string' || typeof a.device_label !== 'string') return false;
  if (a.action_type === 'operation_work_event' && !validWorkEvent(a.payload, a.client_id)) return false;
  return true;
}

// ---- reading --------------------------------------------------------------------------------

export interface QueueState {
  raw: string | null;
  valid: OfflineAction[];
  invalid: number;
}

export function parseQueue(raw: string | null): QueueState {
  if (raw === null) return { raw, valid: [], invalid: 0 };
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return { raw, valid: [], invalid: 1 };
  }
  if (!Array.isArray(value)) return { raw, valid: [], invalid: 1 };
  const valid = value.filter(validAction);
  return { raw, valid, invalid: value.length - valid.length };
}

export interface QuarantineState {
  raw: string | null;
  damaged: boolean;
  snapshots: QuarantineSnapshot[];
}

export function parseQuarantine(raw: string | null): QuarantineState {
  if (raw === null) return { raw, damaged: false, snapshots: [] };
  try {
    const value = JSON.parse(raw) as unknown;
    if (!isObject(value) || value.version !== 1 || !Array.isArray(value.snapshots)) throw new Error();
    const ok = value.snapshots.every(
      (s) => isObject(s) && typeof s.raw === 'string' && Number.isInteger(s.invalid_records) && (s.invalid_records as number) >= 1 && typeof s.captured_at === 'string',
    );
    if (!ok) throw new Error();
    return { raw, damaged: false, snapshots: value.snapshots as QuarantineSnapshot[] };
  } catch {
    return { raw, damaged: true, snapshots: [] };
  }
}

export interface QueueCounts {
  ready: number;
  incompatible: number;
  total: number;
}

function countsOf(queue: QueueState, quarantine: QuarantineState): QueueCounts {
  const ready = queue.valid.filter((a) => a.status !== 'synced').length;
  const snapshotted = queue.raw !== null && quarantine.snapshots.some((s) => s.raw === queue.raw);
  const incompatible =
    quarantine.snapshots.reduce((n, s) => n + s.invalid_records, 0) + (snapshotted ? 0 : queue.invalid) + (quarantine.damaged ? 1 : 0);
  return { ready, incompatible, total: ready + incompatible };
}

/** Counts of one organisation's queue and quarantine. */
export function queueCounts(user: number, organization: number): QueueCounts {
  const store = storeOf('local');
  return countsOf(parseQueue(readText(store, queueKey(user, organization))), parseQuarantine(readText(store, quarantineKey(user, organization))));
}

/** Counts over all of a user's organisations (every queue and quarantine key of the user). */
export function userQueueCounts(user: number): QueueCounts {
  const store = storeOf('local');
  const keys = storedKeys(store);
  if (keys === 'too_many') throw new Error('storage_unavailable');
  const orgs = new Set<string>();
  for (const key of keys) {
    for (const prefix of [QUEUE_PREFIX, QUARANTINE_PREFIX]) {
      if (key.startsWith(`${prefix}${user}:`)) orgs.add(key.slice(`${prefix}${user}:`.length));
    }
  }
  const total: QueueCounts = { ready: 0, incompatible: 0, total: 0 };
  for (const org of orgs) {
    const c = countsOf(
      parseQueue(readText(store, `${QUEUE_PREFIX}${user}:${org}`)),
      parseQuarantine(readText(store, `${QUARANTINE_PREFIX}${user}:${org}`)),
    );
    total.ready += c.ready;
    total.incompatible += c.incompatible;
    total.total += c.total;
  }
  return total;
}

// ---- writing --------------------------------------------------------------------------------

/**
 * Writes the queue as all actions not yet synced followed by the most recent synced ones. Invalid
 * actions of the text that was read are put in the quarantine first (once per exact text).
 */
function writeQueue(user: number, organization: number, found: QueueState, actions: OfflineAction[]): void {
  const store = storeOf('local');
  const qKey = quarantineKey(user, organization);
  const quarantine = parseQuarantine(readText(store, qKey));
  if (quarantine.damaged) throw new JournalError('damaged', QUEUE_TEXT.quarantineDamaged);
  if (found.invalid > 0 && found.raw !== null && !quarantine.snapshots.some((s) => s.raw === found.raw)) {
    const next = JSON.stringify({
      version: 1,
      snapshots: [...quarantine.snapshots, { raw: found.raw, invalid_records: found.invalid, captured_at: new Date().toISOString() }],
    });
    if (!compareAndWrite(store, qKey, quarantine.raw, next)) throw new JournalError('storage', QUEUE_TEXT.quarantineFailed);
  }
  const open = actions.filter((a) => a.status !== 'synced');
  // The most recent by their synchronisation: an action synced just now sits among the open ones in
  // the stored order and must not be the one dropped.
  const order = (a: OfflineAction) => `${a.synced_at ?? ''}|${a.created_at}`;
  const synced = actions
    .filter((a) => a.status === 'synced')
    .sort((a, b) => (order(a) < order(b) ? -1 : order(a) > order(b) ? 1 : 0))
    .slice(-KEEP_SYNCED);
  const text = JSON.stringify([...open, ...synced]);
  if (!compareAndWrite(store, queueKey(user, organization), found.raw, text)) throw new JournalError('storage', QUEUE_TEXT.eventLost);
  emit(OFFLINE_QUEUE_CHANGED, { user, organization });
}

function readQueue(user: number, organization: number): QueueState {
  return parseQueue(readText(storeOf('local'), queueKey(user, organization)));
}

export interface NewAction {
  client_id?: string;
  action_type: ActionType;
  payload: Record<string, unknown>;
}

/** Adds an action (or finds the one with the same key); resolves with its client id. */
export async function enqueueAction(user: number, organization: number, action: NewAction): Promise<string> {
  const epoch = eraseEpoch;
  const generation = sessionGeneration();
  return withExclusiveLock(queueLockName(user, organization), async () => {
    if (epoch !== eraseEpoch || generation !== sessionGeneration()) throw new JournalError('context', QUEUE_TEXT.eventLost);
    const clientId = action.client_id ?? newCommandKey();
    const found = readQueue(user, organization);
    const existing = found.valid.find((a) => a.client_id === clientId);
    if (existing) {
      if (action.action_type === 'operation_work_event' || existing.action_type === 'operation_work_event') {
        const same = existing.action_type === action.action_type && canonicalJson(existing.payload) === canonicalJson(action.payload);
        if (!same) throw new JournalError('mismatch', QUEUE_TEXT.keyTaken);
      }
      return clientId;
    }
    if (action.action_type === 'operation_work_event' && !validWorkEvent(action.payload, clientId)) {
      throw new JournalError('mismatch', QUEUE_TEXT.badEvent);
    }
    const added: OfflineAction = {
      client_id: clientId,
      action_type: action.action_type,
      payload: action.payload,
      created_at: new Date().toISOString(),
      device_label: DEVICE_LABEL,
      status: 'pending',
    };
    writeQueue(user, organization, found, [...found.valid, added]);
    return clientId;
  });
}

/** The stored action with this key, or null. */
export function findAction(user: number, organization: number, clientId: string): OfflineAction | null {
  return readQueue(user, organization).valid.find((a) => a.client_id === clientId) ?? null;
}

// ---- synchronisation ------------------------------------------------------------------------

function updateActions(user: number, organization: number, changes: Map<string, Partial<OfflineAction>>): void {
  const found = readQueue(user, organization);
  const next = found.valid.map((a) => {
    const change = changes.get(a.client_id);
    return change ? ({ ...a, ...change } as OfflineAction) : a;
  });
  writeQueue(user, organization, found, next);
}

function errorTextOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : QUEUE_TEXT.notApplied;
}

// The queue's lock is held while a request is out: a request stalled on a poor connection would keep
// every tab from even storing a new action, so each one is given up after this long and the action
// stays for a repeat under its key.
let requestTimeoutMs = 30_000;

/** Tests shorten the wait for a stalled request; null restores it. */
export function setSyncTimeoutForTests(ms: number | null): void {
  requestTimeoutMs = ms ?? 30_000;
}

async function sendWithin<T>(send: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), requestTimeoutMs);
  try {
    return await send(controller.signal);
  } catch (error) {
    // An abandoned request may still have reached the service: its outcome is unknown.
    if (controller.signal.aborted) throw new Error(TEXT.transportChange);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

async function sendBatch(organization: number, batch: OfflineAction[]): Promise<{ changes: Map<string, Partial<OfflineAction>>; complete: boolean }> {
  const changes = new Map<string, Partial<OfflineAction>>();
  let answer: unknown;
  try {
    answer = await sendWithin((signal) => api('/api/offline-actions/sync/', {
      method: 'POST',
      body: JSON.stringify({ organization, actions: batch }),
      expectedStatus: 200,
      _retry: true,
      signal,
    }));
  } catch (error) {
    const status = error instanceof ApiError ? error.status : undefined;
    batch.forEach((a) => changes.set(a.client_id, { status: 'failed', error: errorTextOf(error), ...(status ? { http_status: status } : {}) }));
    return { changes, complete: false };
  }
  const results = isObject(answer) && Array.isArray(answer.results) ? answer.results : [];
  let complete = true;
  const now = new Date().toISOString();
  for (const action of batch) {
    const result = results.find((r) => isObject(r) && r.client_id === action.client_id) as Record<string, unknown> | undefined;
    const applied = result && (result.status === 'applied' || result.status === 'already_applied');
    if (applied && action.action_type === 'andon_open') {
      const routing = result.routing;
      const issue = result.issue_id;
      if (['notified', 'unrouted', 'unknown'].includes(routing as string) && typeof issue === 'number' && Number.isSafeInteger(issue) && issue > 0) {
        changes.set(action.client_id, { status: 'synced', synced_at: now, routing: routing as OfflineAction['routing'], issue_id: issue, error: undefined });
        continue;
      }
    } else if (applied) {
      changes.set(action.client_id, { status: 'synced', synced_at: now, error: undefined });
      continue;
    }
    complete = false;
    const error = result && typeof result.error === 'string' && result.error !== '' ? result.error : QUEUE_TEXT.notApplied;
    changes.set(action.client_id, { status: 'failed', error });
  }
  return { changes, complete };
}

async function sendWorkEvent(organization: number, action: OfflineAction): Promise<Partial<OfflineAction>> {
  const { step_id: step, ...payload } = action.payload;
  let answer: unknown;
  try {
    answer = await sendWithin((signal) => api(`/api/order-steps/${step}/work-events/?organization=${organization}`, {
      method: 'POST',
      body: JSON.stringify(payload),
      expectedStatus: [200, 201],
      _retry: true,
      signal,
    }));
  } catch (error) {
    if (error instanceof ApiError) {
      return { status: 'failed', error: errorTextOf(error), http_status: error.status, ...(BLOCKING.includes(error.status) ? { retry_blocked: true } : {}) };
    }
    return { status: 'failed', error: errorTextOf(error) };
  }
  const a = isObject(answer) ? answer : {};
  const task = isObject(a.task) ? a.task : {};
  const event = isObject(a.event) ? a.event : {};
  if (task.id !== step || event.action !== action.payload.action || !Number.isSafeInteger(event.id)) {
    return { status: 'failed', error: QUEUE_TEXT.eventUnchecked };
  }
  return { status: 'synced', synced_at: new Date().toISOString(), error: undefined };
}

export interface SyncReport {
  sent: number;
  synced: number;
  stopped: boolean;
}

/**
 * Sends the queue in order: runs of non-work-event actions in batches, work events one at a
 * time; stops at the first action that was not applied.
 */
export async function synchroniseQueue(user: number, organization: number): Promise<SyncReport> {
  const epoch = eraseEpoch;
  const generation = sessionGeneration();
  const report: SyncReport = { sent: 0, synced: 0, stopped: false };
  const current = () => epoch === eraseEpoch && generation === sessionGeneration() && getAccessToken() !== null;
  return withExclusiveLock(queueLockName(user, organization), async () => {
    if (!current()) return { ...report, stopped: true };
    const found = readQueue(user, organization);
    if (found.invalid > 0) writeQueue(user, organization, found, found.valid);
    const due = readQueue(user, organization).valid.filter((a) => a.status !== 'synced' && !a.retry_blocked);
    let i = 0;
    while (i < due.length) {
      if (!current()) return { ...report, stopped: true };
      if (due[i].action_type === 'operation_work_event') {
        const change = await sendWorkEvent(organization, due[i]);
        report.sent += 1;
        if (!current()) return { ...report, stopped: true };
        updateActions(user, organization, new Map([[due[i].client_id, change]]));
        if (change.status !== 'synced') return { ...report, stopped: true };
        report.synced += 1;
        i += 1;
        continue;
      }
      let end = i;
      while (end < due.length && end - i < MAX_BATCH && due[end].action_type !== 'operation_work_event') end += 1;
      const batch = due.slice(i, end);
      const { changes, complete } = await sendBatch(organization, batch);
      report.sent += batch.length;
      if (!current()) return { ...report, stopped: true };
      updateActions(user, organization, changes);
      report.synced += [...changes.values()].filter((c) => c.status === 'synced').length;
      if (!complete) return { ...report, stopped: true };
      i = end;
    }
    return report;
  });
}

/** Enqueue first, then (when online) synchronise and read the action's status back. */
export async function submitAction(user: number, organization: number, action: NewAction): Promise<{ action: OfflineAction; notice: string | null }> {
  const clientId = await enqueueAction(user, organization, action);
  const stored = findAction(user, organization, clientId);
  if (!stored) throw new JournalError('storage', QUEUE_TEXT.eventLost);
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return { action: stored, notice: QUEUE_TEXT.savedOffline };
  await synchroniseQueue(user, organization);
  const after = findAction(user, organization, clientId);
  if (!after) throw new JournalError('storage', QUEUE_TEXT.eventLost);
  return { action: after, notice: after.status === 'synced' ? null : after.error ?? QUEUE_TEXT.savedOffline };
}
