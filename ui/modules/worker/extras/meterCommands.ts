// Routine readings of the worker's machines as durable counter-reading records: stored and read
// back before sending, sent with the same key until the answer is confirmed, changed only under
// the record's device-wide lock.
import { ApiError } from '../../../frame/api/client';
import { COUNTER_READING_INTENT } from '../../../frame/events';
import { durableRecords, isFinalRefusal, JournalError, LOCK_REFUSAL, LockUnavailable, newCommandKey, withExclusiveLock } from '../../../frame/journal';
import { sendRoutineReading } from './api';
import { counterReadingKey, routineAnswerMatches, validCounterReading, type CounterReadingRecord } from './records';
import { METER_TEXT } from './texts';

export type ReadingOutcome = { state: 'confirmed' | 'refused' | 'unknown'; text: string };

const records = durableRecords<CounterReadingRecord>({
  validate: validCounterReading,
  maxLength: 8192,
  event: COUNTER_READING_INTENT,
  texts: { exists: METER_TEXT.busy, notStored: METER_TEXT.notStored, removalFailed: METER_TEXT.notRemoved, damaged: METER_TEXT.damaged },
});

/** The stored record of a machine, null, or "damaged" (it keeps blocking new readings). */
export function storedRoutine(actor: number, org: number, equipment: number): CounterReadingRecord | 'damaged' | null {
  try {
    return records.read(counterReadingKey(actor, org, equipment))?.record ?? null;
  } catch {
    return 'damaged';
  }
}

/** Machines with a stored reading of this user and organisation (also those no longer listed). */
export function storedRoutineMachines(actor: number, org: number): number[] {
  const prefix = counterReadingKey(actor, org, 0).slice(0, -1);
  const out: number[] = [];
  try {
    for (let i = 0; i < localStorage.length; i += 1) {
      const key = localStorage.key(i);
      if (key?.startsWith(prefix) && /^[1-9][0-9]{0,15}$/.test(key.slice(prefix.length))) out.push(Number(key.slice(prefix.length)));
    }
  } catch {
    /* an unreadable store shows no extra rows; each machine's own read reports it */
  }
  return out;
}

const FIRST_REFUSALS = [400, 403, 404, 409] as const;

async function sendStored(actor: number, org: number, equipment: number): Promise<ReadingOutcome> {
  const key = counterReadingKey(actor, org, equipment);
  let stored;
  try {
    stored = records.read(key);
  } catch {
    return { state: 'refused', text: METER_TEXT.damaged };
  }
  if (!stored) return { state: 'confirmed', text: METER_TEXT.confirmed };
  const { record } = stored;
  if (record.mode !== 'routine') return { state: 'refused', text: METER_TEXT.busy };
  const firstAttempt = !record.attempted;
  let text = stored.text;
  if (firstAttempt) {
    try {
      text = await records.replace(key, stored.text, { ...record, attempted: true });
    } catch {
      return { state: 'unknown', text: METER_TEXT.notStored };
    }
  }
  let answer: unknown;
  try {
    answer = await sendRoutineReading(org, equipment, record.body);
  } catch (e) {
    if (e instanceof ApiError && isFinalRefusal(e.status, firstAttempt ? 1 : 2, FIRST_REFUSALS)) {
      await records.remove(key, text).catch(() => undefined);
      return { state: 'refused', text: `${METER_TEXT.refused} ${e.message}` };
    }
    return { state: 'unknown', text: METER_TEXT.unknown };
  }
  if (!routineAnswerMatches(answer, record)) return { state: 'unknown', text: METER_TEXT.mismatch };
  try {
    await records.remove(key, text);
  } catch {
    return { state: 'unknown', text: METER_TEXT.notRemoved };
  }
  return { state: 'confirmed', text: METER_TEXT.confirmed };
}

function locked(key: string, work: () => Promise<ReadingOutcome>): Promise<ReadingOutcome> {
  return withExclusiveLock(key, work, LOCK_REFUSAL.counter).catch((e) => ({
    state: e instanceof LockUnavailable ? ('refused' as const) : ('unknown' as const),
    text: e instanceof LockUnavailable ? METER_TEXT.noLocks : METER_TEXT.unknown,
  }));
}

/** A new routine reading against the latest reading the user saw. */
export function recordRoutine(actor: number, org: number, equipment: number, value: string, latest: number | null): Promise<ReadingOutcome> {
  const key = counterReadingKey(actor, org, equipment);
  return locked(key, async () => {
    const record: CounterReadingRecord = {
      version: 1, actor, organization: org, equipment, counter: null, mode: 'routine', attempted: false,
      body: { value, measured_at: new Date().toISOString(), command_key: newCommandKey(), expected_latest_reading: latest },
    };
    try {
      // The record's lock is held here; the store refuses while the key holds a record.
      await records.create(key, record);
    } catch (e) {
      return { state: 'refused', text: e instanceof JournalError ? e.message : METER_TEXT.notStored };
    }
    return sendStored(actor, org, equipment);
  });
}

/** "Повторить исходное показание": the stored body again, unchanged. */
export function retryRoutine(actor: number, org: number, equipment: number): Promise<ReadingOutcome> {
  return locked(counterReadingKey(actor, org, equipment), () => sendStored(actor, org, equipment));
}
