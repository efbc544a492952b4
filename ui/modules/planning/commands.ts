// The plan composition change as a chain of phases (add, remove, compute), each stored before it
// is sent and acknowledged only after its answer was checked. A phase whose outcome is unknown is
// never sent again; the record blocks its plan until the user reviews it.

import { ApiError } from '../../frame/api/errors';
import { sendPhase, type Scope } from './api';
import {
  HistoryError, REFUSALS, TEXT, UNFINISHED, keyOf, newRecord, preparationRefusal, prunable, readHistory, store,
  type CompositionRecord,
} from './composition';
import { compareAndDelete, storeOf } from '../../frame/journal/storage';

export const CHAIN_TEXT = {
  contextBefore: 'Контекст плана изменён; дальнейшие команды не отправлены.',
  contextAfter: 'Контекст плана изменён; исход отправленного этапа сохранён, следующие команды не отправлены.',
  notExecutable: 'Сохранённая цепочка не отправляется повторно. Используйте только чтение её состояния.',
  notAllAcknowledged: 'Не все этапы подтверждены; завершение не отмечено.',
  unknownStays: 'Неизвестный исход остаётся неизвестным. Чтение плана не отменяет старый запрос и не разрешает зависимые записи в этот план.',
} as const;

export class ChainStopped extends Error {}

export interface Stored {
  key: string;
  text: string;
  record: CompositionRecord;
}

async function update(current: Stored, next: CompositionRecord): Promise<Stored> {
  let now: string | null;
  try {
    now = store.read(current.key)?.text ?? null;
  } catch {
    now = null;
  }
  if (now !== current.text) throw new ChainStopped(TEXT.changedUnderneath);
  const text = await store.replace(current.key, current.text, next);
  return { key: current.key, text, record: next };
}

/** Stores a new change of a plan, or refuses with the reason. */
export async function prepareChange(fields: Parameters<typeof newRecord>[0]): Promise<Stored> {
  let history;
  try {
    history = readHistory(fields.actor, fields.organization);
  } catch (e) {
    throw new ChainStopped(e instanceof HistoryError ? e.message : TEXT.unreadable);
  }
  const refusal = preparationRefusal(history, fields.plan);
  if (refusal) throw new ChainStopped(refusal);
  const record = newRecord(fields);
  const key = keyOf(record.actor, record.organization, record.id);
  if (JSON.stringify(record).length > 150_000) throw new ChainStopped(TEXT.recordTooLarge);
  try {
    const text = await store.create(key, record);
    return { key, text, record };
  } catch (e) {
    throw new ChainStopped(e instanceof Error ? e.message : TEXT.notStored);
  }
}

/** Sends the phases of a freshly prepared change; resolves with the record in its final state. */
export async function executeChange(start: Stored, scope: Scope, isCurrent: () => boolean): Promise<Stored> {
  let cur = start;
  const r = cur.record;
  if (r.status !== 'prepared' || r.acknowledged.length > 0 || r.pending !== null) throw new ChainStopped(CHAIN_TEXT.notExecutable);
  if (r.phases.length === 0) return update(cur, { ...r, status: 'acknowledged' });
  const was = new Set(r.before);
  const now = new Set(r.chosen);
  for (const phase of r.phases) {
    if (!isCurrent()) throw new ChainStopped(CHAIN_TEXT.contextBefore);
    cur = await update(cur, { ...cur.record, pending: phase, status: 'unknown' });
    const ids = phase === 'add' ? r.chosen.filter((o) => !was.has(o)) : phase === 'remove' ? r.before.filter((o) => !now.has(o)) : [];
    try {
      await sendPhase(r.plan, phase, ids, r.mode, scope);
    } catch (e) {
      if (e instanceof ApiError && (REFUSALS as readonly number[]).includes(e.status) && isCurrent()) {
        cur = await update(cur, { ...cur.record, status: 'refused', refusal: e.status });
      }
      throw new ChainStopped(e instanceof Error ? e.message : String(e));
    }
    if (!isCurrent()) throw new ChainStopped(CHAIN_TEXT.contextAfter);
    const acknowledged = [...cur.record.acknowledged, phase];
    cur = await update(cur, {
      ...cur.record, acknowledged, pending: null, status: acknowledged.length === r.phases.length ? 'acknowledged' : 'prepared',
    });
  }
  return cur;
}

/** Marks a fully acknowledged change complete, then prunes old finished records. */
export async function completeChange(cur: Stored): Promise<Stored> {
  if (cur.record.status !== 'acknowledged') throw new ChainStopped(CHAIN_TEXT.notAllAcknowledged);
  const done = await update(cur, { ...cur.record, status: 'complete' });
  prune(cur.record.actor, cur.record.organization);
  return done;
}

/** The user accepts the state read from the service in place of an acknowledged or refused change. */
export async function reviewChange(cur: Stored): Promise<Stored> {
  const status = cur.record.status;
  if (status !== 'acknowledged' && status !== 'refused') throw new ChainStopped(CHAIN_TEXT.unknownStays);
  const done = await update(cur, { ...cur.record, status: 'reviewed', terminal_before_review: status });
  prune(cur.record.actor, cur.record.organization);
  return done;
}

function prune(actor: number, organization: number): void {
  try {
    for (const e of prunable(readHistory(actor, organization))) compareAndDelete(storeOf('local'), e.key, e.text);
  } catch {
    // a history that cannot be read is left as it is; it keeps blocking writes
  }
}

export const isUnfinished = UNFINISHED;
