// The order's lot commands (a transfer of a lot, the pull authorisation of a step) as durable
// records in local storage: stored before sending, sent under a lock named for the lot or step so
// that tabs take turns, confirmed only by a receipt that matches the record member by member, and
// kept in state "unknown" until an explicit repeat with the same key settles them.

import { ApiError, sessionGeneration } from '../../../frame/api/client';
import { emit, ORDER_COMMAND_CHANGE } from '../../../frame/events';
import {
  compareAndDelete, compareAndWrite, isCommandKey, isScopeId, JournalError, LOCK_REFUSAL, newCommandKey, readText,
  sameText, sameThousandths, storeOf, thousandths, withExclusiveLock,
} from '../../../frame/journal';
import { storedKeys } from '../../../frame/journal/storage';
import { COMMAND_TEXT as T } from './texts';

export type Mode = 'transfer' | 'pull';

export interface TransferBody { idempotency_key: string; lot: number; route_link: number; qty: string; notes: string }
export interface PullBody { idempotency_key: string }

export interface PullReceipt { authorized_qty: string; authorized_total: string; repeated: boolean; step: number }
export type TransferReceipt = Record<string, unknown> & { id: number; qty: string; notes: string; status: string };

export interface OrderCommand {
  actor: number;
  organization: number;
  order: number;
  mode: Mode;
  target: number;
  id: string;
  created: string;
  attempts: number;
  state: 'unknown' | 'confirmed';
  body: TransferBody | PullBody;
  receipt?: PullReceipt | TransferReceipt;
}

export const PREFIX = 'qor-order-command:v1:';
export const MAX_ATTEMPTS = 1000;
const MAX_TEXT = 24_000;
const MAX_RECORDS = 80;
const MAX_STORAGE_KEYS = 5000;
const MAX_UNKNOWN = 48;
const KEEP_CONFIRMED = 8;
const FINAL_STATUSES = [400, 401, 403, 404, 405, 409, 422];

export const commandKey = (actor: number, organization: number, id: string) => `${PREFIX}${actor}:${organization}:${id}`;
export const lockName = (actor: number, organization: number, mode: Mode, target: number) =>
  `qor-order-command:${actor}:${organization}:${mode}:${target}`;

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
const exactKeys = (o: Rec, keys: string[]) => {
  const own = Object.keys(o).sort();
  return own.length === keys.length && [...keys].sort().every((k, i) => own[i] === k);
};

/** A non-zero unsigned decimal: digits, optionally a point and one to three decimals; at most 32 characters. */
export const isOrderQuantity = (v: unknown): v is string => typeof v === 'string' && v.length <= 32 && /^\d+(\.\d{1,3})?$/.test(v);
const positive = (v: string) => (thousandths(v) ?? 0n) > 0n;

export function validBody(mode: Mode, body: unknown, id: string, target: number): boolean {
  if (!isRec(body) || body.idempotency_key !== id) return false;
  if (mode === 'pull') return exactKeys(body, ['idempotency_key']);
  return exactKeys(body, ['idempotency_key', 'lot', 'route_link', 'qty', 'notes']) && body.lot === target && isScopeId(body.route_link) &&
    isOrderQuantity(body.qty) && positive(body.qty) && typeof body.notes === 'string' && body.notes.length <= 4000;
}

/** The pull answer: exactly the step, both quantities and the repeat flag. */
export function pullReceiptValid(answer: unknown, step: number): answer is PullReceipt {
  if (!isRec(answer) || !exactKeys(answer, ['authorized_qty', 'authorized_total', 'repeated', 'step'])) return false;
  const { authorized_qty: qty, authorized_total: total } = answer;
  return answer.step === step && typeof answer.repeated === 'boolean' && isOrderQuantity(qty) && isOrderQuantity(total) &&
    positive(qty) && thousandths(total)! >= thousandths(qty)!;
}

/** The transfer answer: the transfer this record sent, by this user, with the notes the service keeps. */
export function transferReceiptValid(answer: unknown, record: Pick<OrderCommand, 'actor' | 'organization' | 'id' | 'body'>): answer is TransferReceipt {
  const body = record.body as TransferBody;
  if (!isRec(answer) || !isScopeId(answer.id)) return false;
  return answer.organization === record.organization && answer.lot === body.lot && answer.route_link === body.route_link &&
    answer.idempotency_key === record.id && answer.dispatched_by === record.actor && sameThousandths(answer.qty, body.qty) &&
    typeof answer.notes === 'string' && sameText(answer.notes, body.notes) &&
    ['in_transit', 'received', 'cancelled'].includes(answer.status as string);
}

export const receiptValid = (record: OrderCommand, answer: unknown): boolean =>
  record.mode === 'pull' ? pullReceiptValid(answer, record.target) : transferReceiptValid(answer, record);

/** Whether a stored value is a record of this user and organisation under its own key. */
export function validRecord(value: unknown, key: string): value is OrderCommand {
  if (!isRec(value)) return false;
  const members = ['actor', 'organization', 'order', 'mode', 'target', 'id', 'created', 'attempts', 'state', 'body'];
  if (!exactKeys(value, value.state === 'confirmed' ? [...members, 'receipt'] : members)) return false;
  const r = value as unknown as OrderCommand;
  if (!isScopeId(r.actor) || !isScopeId(r.organization) || !isScopeId(r.order) || !isScopeId(r.target)) return false;
  if (!isCommandKey(r.id) || key !== commandKey(r.actor, r.organization, r.id)) return false;
  if (r.mode !== 'pull' && r.mode !== 'transfer') return false;
  if (!Number.isInteger(r.attempts) || r.attempts < 1 || r.attempts > MAX_ATTEMPTS) return false;
  if (typeof r.created !== 'string' || r.created.length > 32 || Number.isNaN(Date.parse(r.created))) return false;
  if (!validBody(r.mode, r.body, r.id, r.target)) return false;
  if (r.state === 'unknown') return true;
  return r.state === 'confirmed' && receiptValid(r, r.receipt);
}

export interface Listed { key: string; text: string; record: OrderCommand }

/** Every record of the user and organisation, oldest first; throws the text that stops new commands. */
export function listCommands(actor: number, organization: number): Listed[] {
  const store = storeOf('local');
  let keys: string[] | 'too_many';
  try {
    keys = storedKeys(store, MAX_STORAGE_KEYS);
  } catch {
    throw new JournalError('damaged', T.unreadable);
  }
  if (keys === 'too_many') throw new JournalError('limit', T.storageTooLarge);
  const mine = keys.filter((k) => k.startsWith(`${PREFIX}${actor}:${organization}:`));
  if (mine.length > MAX_RECORDS) throw new JournalError('limit', T.historyTooLarge);
  const out: Listed[] = [];
  for (const key of mine) {
    let text: string | null;
    try {
      text = readText(store, key);
    } catch {
      throw new JournalError('damaged', T.unreadable);
    }
    if (text === null) continue;
    if (text.length > MAX_TEXT) throw new JournalError('limit', T.historyTooLarge);
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      throw new JournalError('damaged', T.unreadable);
    }
    if (!validRecord(value, key)) throw new JournalError('damaged', T.damaged);
    out.push({ key, text, record: value });
  }
  return out.sort((a, b) => Date.parse(a.record.created) - Date.parse(b.record.created));
}

export interface Scope { actor: number; organization: number }

/** Sends the body of a record; resolves with the answer, rejects with the client's error. */
export type Post = (record: OrderCommand) => Promise<unknown>;

export interface Settled { record: OrderCommand; receipt: PullReceipt | TransferReceipt }

function store(key: string, expected: string | null, record: OrderCommand, failure: string): string {
  const text = JSON.stringify(record);
  if (text.length > MAX_TEXT) throw new JournalError('limit', T.tooLarge);
  let ok = false;
  try {
    ok = compareAndWrite(storeOf('local'), key, expected, text);
  } catch {
    ok = false;
  }
  emit(ORDER_COMMAND_CHANGE, { key });
  if (!ok) throw new JournalError('storage', failure);
  return text;
}

/** Sends a stored record once and settles it from the answer. */
async function deliver(key: string, text: string, record: OrderCommand, post: Post): Promise<Settled> {
  const generation = sessionGeneration();
  let answer: unknown;
  try {
    answer = await post(record);
  } catch (error) {
    if (error instanceof ApiError && record.attempts === 1 && FINAL_STATUSES.includes(error.status)) {
      let removed = false;
      try {
        removed = compareAndDelete(storeOf('local'), key, text);
      } catch {
        removed = false;
      }
      emit(ORDER_COMMAND_CHANGE, { key });
      if (!removed) throw new JournalError('storage', T.refusalNotRemoved);
      throw new JournalError('refused', error.message);
    }
    if (generation !== sessionGeneration()) throw new JournalError('context', T.sessionChanged);
    if (error instanceof ApiError) throw new JournalError('refused', `${error.message} ${T.kept}`);
    throw new JournalError('mismatch', T.unanswered);
  }
  if (generation !== sessionGeneration()) throw new JournalError('context', T.sessionChanged);
  if (!receiptValid(record, answer)) throw new JournalError('mismatch', T.receiptMismatch);
  const confirmed: OrderCommand = { ...record, state: 'confirmed', receipt: answer as PullReceipt | TransferReceipt };
  store(key, text, confirmed, T.confirmNotStored);
  return { record: confirmed, receipt: confirmed.receipt! };
}

function locked<T>(scope: Scope, mode: Mode, target: number, work: () => Promise<T>): Promise<T> {
  return withExclusiveLock(lockName(scope.actor, scope.organization, mode, target), work, LOCK_REFUSAL.order);
}

/**
 * A new lot command: refused while the same lot or step has a record of unknown outcome (or too
 * many are unknown); otherwise stored, sent and settled, all under the lot's or step's lock.
 */
export function startCommand(
  scope: Scope, order: number, mode: Mode, target: number, body: (key: string) => TransferBody | PullBody, post: Post,
): Promise<Settled> {
  return locked(scope, mode, target, async () => {
    const listed = listCommands(scope.actor, scope.organization);
    const unknown = listed.filter((l) => l.record.state === 'unknown');
    if (unknown.some((l) => l.record.mode === mode && l.record.target === target)) throw new JournalError('busy', T.sameTarget);
    if (unknown.length >= MAX_UNKNOWN) throw new JournalError('busy', T.tooManyUnknown);
    const confirmed = listed.filter((l) => l.record.state === 'confirmed');
    for (const old of confirmed.slice(0, Math.max(0, confirmed.length - KEEP_CONFIRMED))) {
      try {
        compareAndDelete(storeOf('local'), old.key, old.text);
      } catch {
        // An old confirmation left in place blocks nothing.
      }
    }
    const id = newCommandKey();
    const key = commandKey(scope.actor, scope.organization, id);
    if (readText(storeOf('local'), key) !== null) throw new JournalError('busy', T.keyExists);
    const record: OrderCommand = {
      actor: scope.actor, organization: scope.organization, order, mode, target, id,
      created: new Date().toISOString(), attempts: 1, state: 'unknown', body: body(id),
    };
    if (!validRecord(record, key)) throw new JournalError('damaged', T.notRead);
    const text = store(key, null, record, T.notStored);
    return deliver(key, text, record, post);
  });
}

/**
 * The repeat of a stored command of unknown outcome with its own key and body. `seen` is the text
 * the screen showed: a record changed since is not sent. At the last counted attempt the repeat is
 * refused and the record left as it is.
 */
export function repeatCommand(scope: Scope, seen: Listed, post: Post): Promise<Settled> {
  const { record } = seen;
  return locked(scope, record.mode, record.target, async () => {
    let text: string | null;
    try {
      text = readText(storeOf('local'), seen.key);
    } catch {
      throw new JournalError('damaged', T.unreadable);
    }
    if (text !== seen.text) throw new JournalError('busy', T.changed);
    if (record.state !== 'unknown') throw new JournalError('missing', T.alreadySettled);
    if (record.attempts >= MAX_ATTEMPTS) throw new JournalError('limit', T.attemptsExhausted);
    const next: OrderCommand = { ...record, attempts: record.attempts + 1 };
    const nextText = store(seen.key, text, next, T.changed);
    return deliver(seen.key, nextText, next, post);
  });
}
