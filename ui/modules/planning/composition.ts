// The plan composition change history: one local record per change of a plan's orders and
// strategy, kept until the user has seen its outcome. A record in `prepared` or `unknown` blocks
// new composition writes to its plan; a history that cannot be read blocks them all.

import { storeOf } from '../../frame/journal/storage';
import { storedKeys } from '../../frame/journal/storage';
import { PLAN_COMPOSITION_CHANGE } from '../../frame/events';
import { durableRecords } from '../../frame/journal';

export type Phase = 'add' | 'remove' | 'compute';
export type ChangeAction = 'save' | 'compute';
export type Mode = 'on_time' | 'min_changeovers';
export type ChangeStatus = 'prepared' | 'unknown' | 'acknowledged' | 'refused' | 'reviewed' | 'complete';

export interface CompositionRecord {
  id: string;
  actor: number;
  organization: number;
  plan: number;
  before: number[];
  chosen: number[];
  mode: Mode;
  action: ChangeAction;
  phases: Phase[];
  acknowledged: Phase[];
  pending: Phase | null;
  status: ChangeStatus;
  created: string;
  refusal?: number;
  terminal_before_review?: ChangeStatus;
}

export const PREFIX = 'qor-plan-composition:v1:';
export const MAX_RECORD = 150_000;
export const MAX_RECORDS = 64;
export const MAX_STORAGE_KEYS = 5000;
export const MAX_UNFINISHED = 16;
export const KEEP_FINISHED = 8;
export const REFUSALS = [400, 401, 403, 404, 405, 409, 422] as const;

export const TEXT = {
  tooManyKeys: 'История устройства слишком велика для безопасной проверки плана.',
  tooLarge: 'История изменения планов слишком велика.',
  unreadable: 'История изменения плана не прочитана. Новая запись остановлена.',
  invalid: 'Исходные данные изменения плана не подтверждены.',
  planBusy: 'Для этого плана сохранено незавершённое изменение. Сначала прочитайте его состояние; неизвестный исход не снимается простым просмотром.',
  tooManyUnfinished: 'Сначала проверьте ранее изменённые планы.',
  keyExists: 'Исходный ключ плана уже существует.',
  recordTooLarge: 'Состав плана слишком велик для сохранения исходного запроса.',
  notStored: 'Исходные данные изменения плана не сохранены. Следующий запрос не отправлен.',
  changedUnderneath: 'Локальный этап плана изменился. Цепочка остановлена без новой отправки.',
} as const;

export const keyOf = (actor: number, organization: number, id: string) => `${PREFIX}${actor}:${organization}:${id}`;

/** Phases of a change, in their order. */
export function phasesOf(before: number[], chosen: number[], action: ChangeAction): Phase[] {
  const was = new Set(before);
  const now = new Set(chosen);
  const phases: Phase[] = [];
  if (chosen.some((o) => !was.has(o))) phases.push('add');
  if (before.some((o) => !now.has(o))) phases.push('remove');
  if (action === 'compute') phases.push('compute');
  return phases;
}

export const UNFINISHED = (r: CompositionRecord) => r.status !== 'reviewed' && r.status !== 'complete';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const isIdList = (v: unknown): v is number[] =>
  Array.isArray(v) && v.length <= 5000 && v.every(isId) && new Set(v).size === v.length;
const STATUSES: ChangeStatus[] = ['prepared', 'unknown', 'acknowledged', 'refused', 'reviewed', 'complete'];
const KEYS = new Set(['id', 'actor', 'organization', 'plan', 'before', 'chosen', 'mode', 'action', 'phases', 'acknowledged',
  'pending', 'status', 'created', 'refusal', 'terminal_before_review']);

/** A stored record is only trusted whole: shapes, key, recomputed phases and a consistent status. */
export function validRecord(value: unknown, key: string): value is CompositionRecord {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const r = value as Record<string, unknown>;
  if (Object.keys(r).some((k) => !KEYS.has(k))) return false;
  if (typeof r.id !== 'string' || !UUID.test(r.id) || !isId(r.actor) || !isId(r.organization) || !isId(r.plan)) return false;
  if (key !== keyOf(r.actor, r.organization, r.id)) return false;
  if (!isIdList(r.before) || !isIdList(r.chosen)) return false;
  if (r.mode !== 'on_time' && r.mode !== 'min_changeovers') return false;
  if (r.action !== 'save' && r.action !== 'compute') return false;
  if (typeof r.created !== 'string' || Number.isNaN(Date.parse(r.created))) return false;
  const phases = phasesOf(r.before, r.chosen, r.action);
  if (!Array.isArray(r.phases) || JSON.stringify(r.phases) !== JSON.stringify(phases)) return false;
  const ack = r.acknowledged;
  if (!Array.isArray(ack) || ack.length > phases.length || ack.some((p, i) => p !== phases[i])) return false;
  if (!STATUSES.includes(r.status as ChangeStatus)) return false;
  const status = r.status as ChangeStatus;
  const next = phases[ack.length] ?? null;
  if (r.pending !== null && r.pending !== next) return false;
  if ('refusal' in r && !(REFUSALS as readonly unknown[]).includes(r.refusal)) return false;
  if ('terminal_before_review' in r && (status !== 'reviewed' || !['acknowledged', 'refused'].includes(r.terminal_before_review as string))) return false;
  const all = ack.length === phases.length;
  switch (status) {
    case 'prepared':
      return !all && r.pending === null && !('refusal' in r);
    case 'unknown':
      return r.pending !== null && !('refusal' in r);
    case 'acknowledged':
    case 'complete':
      return all && r.pending === null && !('refusal' in r);
    case 'refused':
      return r.pending !== null && 'refusal' in r;
    case 'reviewed':
      return true;
  }
}

export const store = durableRecords<CompositionRecord>({
  validate: validRecord,
  maxLength: MAX_RECORD,
  event: PLAN_COMPOSITION_CHANGE,
  texts: { exists: TEXT.keyExists, notStored: TEXT.notStored, removalFailed: TEXT.notStored, damaged: TEXT.invalid },
});

export class HistoryError extends Error {}

export interface HistoryEntry {
  key: string;
  text: string;
  record: CompositionRecord;
}

/** Every record of the actor and organisation, ordered by creation time, then id; throws HistoryError. */
export function readHistory(actor: number, organization: number, storage: Storage = storeOf('local')): HistoryEntry[] {
  let keys: string[] | 'too_many';
  try {
    keys = storedKeys(storage, MAX_STORAGE_KEYS);
  } catch {
    throw new HistoryError(TEXT.unreadable);
  }
  if (keys === 'too_many') throw new HistoryError(TEXT.tooManyKeys);
  const prefix = `${PREFIX}${actor}:${organization}:`;
  const mine = keys.filter((k) => k.startsWith(prefix));
  if (mine.length > MAX_RECORDS) throw new HistoryError(TEXT.tooLarge);
  const entries: HistoryEntry[] = [];
  for (const key of mine) {
    const text = storage.getItem(key);
    if (text === null) continue;
    if (text.length > MAX_RECORD) throw new HistoryError(TEXT.tooLarge);
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      throw new HistoryError(TEXT.unreadable);
    }
    if (!validRecord(value, key)) throw new HistoryError(TEXT.invalid);
    entries.push({ key, text, record: value });
  }
  return entries.sort((a, b) => a.record.created.localeCompare(b.record.created) || a.record.id.localeCompare(b.record.id));
}

/** Whether a new change of `plan` may be prepared: null, or the refusal text. */
export function preparationRefusal(history: HistoryEntry[], plan: number): string | null {
  const open = history.filter((e) => UNFINISHED(e.record));
  if (open.some((e) => e.record.plan === plan)) return TEXT.planBusy;
  if (open.length >= MAX_UNFINISHED) return TEXT.tooManyUnfinished;
  return null;
}

export function newRecord(fields: Pick<CompositionRecord, 'actor' | 'organization' | 'plan' | 'before' | 'chosen' | 'mode' | 'action'>,
  id: string = crypto.randomUUID(), created = new Date().toISOString()): CompositionRecord {
  return { id, ...fields, phases: phasesOf(fields.before, fields.chosen, fields.action), acknowledged: [], pending: null, status: 'prepared', created };
}

/** Finished records beyond the newest eight, oldest first: the ones pruning removes. */
export function prunable(history: HistoryEntry[]): HistoryEntry[] {
  const finished = history.filter((e) => !UNFINISHED(e.record));
  return finished.slice(0, Math.max(0, finished.length - KEEP_FINISHED));
}
