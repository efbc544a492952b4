// Counter readings as durable intents: one per machine in local storage (kept over reloads and sign-outs),
// changed only under the device-wide lock of its key, sent with the same key until the receipt confirms it.
import { api, ApiError, withOrg } from '../../frame/api/client';
import { COUNTER_READING_INTENT, emit } from '../../frame/events';
import { readCounter } from './api';
import { READING_KEY_PREFIX, READING_TEXT } from './commands';
import { compareAndDelete, compareAndWrite, counterValue, LockUnavailable, newCommandKey, readText, sameInstant, trimText, withExclusiveLock } from './journalSeam';

export const READING_EVENT = COUNTER_READING_INTENT;

export interface ReadingScope {
  actor: number;
  organization: number;
  equipment: number;
  site: number;
}

export interface ReadingBody {
  value: string;
  measured_at: string;
  command_key: string;
  expected_latest_reading: number | null;
  kind: 'routine' | 'correction' | 'reset';
  source: 'manual';
  reason: string;
}

export interface ReadingIntent {
  version: 1;
  actor: number;
  organization: number;
  equipment: number;
  counter: number;
  mode: 'counter';
  body: ReadingBody;
  attempted: boolean;
}

export type ReadingOutcome = { state: 'confirmed' | 'refused' | 'unknown'; text: string };

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const store = () => window.localStorage;
export const readingKey = (s: ReadingScope) => `${READING_KEY_PREFIX}${s.actor}:${s.organization}:${s.equipment}`;

export function storedReading(s: ReadingScope): ReadingIntent | 'damaged' | null {
  let text: string | null;
  try {
    text = readText(store(), readingKey(s));
  } catch {
    return 'damaged';
  }
  if (text === null) return null;
  try {
    const v = JSON.parse(text) as ReadingIntent;
    return v.version === 1 && v.actor === s.actor && v.organization === s.organization && v.equipment === s.equipment && isObject(v.body) ? v : 'damaged';
  } catch {
    return 'damaged';
  }
}

/** The receipt of a reading must repeat the stored body member by member. */
export function readingMatches(receipt: unknown, intent: ReadingIntent): boolean {
  if (!isObject(receipt) || receipt.state !== 'committed' || receipt.applied !== true || receipt.command_id !== intent.body.command_key) return false;
  if (receipt.actor_id !== intent.actor || receipt.organization_id !== intent.organization || receipt.target_id !== intent.equipment) return false;
  const r = receipt.result;
  const b = intent.body;
  return (
    isObject(r) && r.counter === intent.counter && r.recorded_by === intent.actor && r.command_key === b.command_key && r.kind === b.kind &&
    r.source === b.source && typeof r.reason === 'string' && r.reason === trimText(b.reason) && counterValue(r.value) !== null &&
    counterValue(r.value) === counterValue(b.value) && sameInstant(r.measured_at, b.measured_at)
  );
}

const FIRST_ATTEMPT_REFUSALS = [400, 403, 404, 409];

/** Sends the stored reading (marking it attempted first) and settles it; runs under the reading's lock. */
async function sendStored(s: ReadingScope): Promise<ReadingOutcome> {
  const key = readingKey(s);
  const text = readText(store(), key);
  const intent = storedReading(s);
  if (text === null || intent === null) return { state: 'confirmed', text: READING_TEXT.confirmed };
  if (intent === 'damaged') return { state: 'unknown', text: READING_TEXT.unknown };
  const firstAttempt = !intent.attempted;
  const marked = JSON.stringify({ ...intent, attempted: true });
  if (firstAttempt && !compareAndWrite(store(), key, text, marked)) return { state: 'unknown', text: READING_TEXT.notStored };
  const current = firstAttempt ? marked : text;
  emit(READING_EVENT);
  let answer: unknown;
  try {
    answer = await api(withOrg(`/api/equipment-counters/${intent.counter}/record/?site=${s.site}`, s.organization), {
      method: 'POST',
      body: JSON.stringify({ ...intent.body, command_id: intent.body.command_key }),
      expectedStatus: [200, 201],
    });
  } catch (e) {
    const refusedAtOnce = e instanceof ApiError && firstAttempt && FIRST_ATTEMPT_REFUSALS.includes(e.status);
    // A rule refusal comes with the service's own rejected receipt: nothing was recorded under this key.
    const rejected = e instanceof ApiError && e.status === 422;
    if (refusedAtOnce || rejected) {
      compareAndDelete(store(), key, current);
      emit(READING_EVENT);
      return { state: 'refused', text: `${READING_TEXT.refused} ${e.message}` };
    }
    return { state: 'unknown', text: READING_TEXT.unknown };
  }
  if (!readingMatches(answer, intent)) return { state: 'unknown', text: READING_TEXT.fields };
  const removed = compareAndDelete(store(), key, current);
  emit(READING_EVENT);
  return removed ? { state: 'confirmed', text: READING_TEXT.confirmed } : { state: 'unknown', text: READING_TEXT.notRemoved };
}

async function locked(s: ReadingScope, work: () => Promise<ReadingOutcome>): Promise<ReadingOutcome> {
  try {
    return await withExclusiveLock(readingKey(s), work, READING_TEXT.noLocks);
  } catch (e) {
    if (e instanceof LockUnavailable) return { state: 'refused', text: READING_TEXT.noLocks };
    return { state: 'unknown', text: READING_TEXT.unknown };
  }
}

export interface NewReading {
  counter: number;
  value: string;
  kind: 'routine' | 'correction' | 'reset';
  reason: string;
  measured_at: string;
}

/** A new reading: the counter is re-read (it must allow recording), the intent stored and read back, then sent. */
export function recordReading(s: ReadingScope, input: NewReading): Promise<ReadingOutcome> {
  return locked(s, async () => {
    if (storedReading(s) !== null) return { state: 'refused', text: READING_TEXT.busy };
    if (input.kind !== 'routine' && trimText(input.reason) === '') return { state: 'refused', text: READING_TEXT.reasonRequired };
    let counter;
    try {
      counter = await readCounter(s.organization, input.counter);
    } catch {
      return { state: 'refused', text: READING_TEXT.rights };
    }
    if (counter.can_record !== true || counter.equipment !== s.equipment) return { state: 'refused', text: READING_TEXT.rights };
    const key = newCommandKey();
    const intent: ReadingIntent = {
      version: 1, actor: s.actor, organization: s.organization, equipment: s.equipment, counter: input.counter, mode: 'counter',
      body: {
        value: input.value, measured_at: input.measured_at, command_key: key, expected_latest_reading: counter.latest_reading?.id ?? null,
        kind: input.kind, source: 'manual', reason: input.reason,
      },
      attempted: false,
    };
    if (!compareAndWrite(store(), readingKey(s), null, JSON.stringify(intent))) return { state: 'refused', text: READING_TEXT.notStored };
    return sendStored(s);
  });
}

/** "Повторить исходное показание": the stored body again with its own key; the service answers a repeat from its receipt. */
export function retryReading(s: ReadingScope): Promise<ReadingOutcome> {
  return locked(s, () => sendStored(s));
}
