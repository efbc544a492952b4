// Stock operations as durable intents: each one is kept in local storage (surviving restarts and
// sign-outs) from before it is sent until an answer that repeats it exactly was received. While
// any intent of a user and organisation exists, no new stock operation starts.

import { api, ApiError, sessionGeneration } from '../api/client';
import { emit, ONLINE_STOCK_INTENT } from '../events';
import { JournalError } from './errors';
import { sameStockQuantity, sameText, stockQuantity } from './exact';
import { isCommandKey, isScopeId } from './keys';
import { compareAndDelete, compareAndWrite, readText, storedKeys, storeOf } from './storage';

export type StockMode = 'posting' | 'relocation' | 'transfer' | 'inventory';

export interface StockIntent {
  version: 1;
  actor: number;
  organization: number;
  /** The command key; equal to `body.idempotency_key`. */
  id: string;
  mode: StockMode;
  body: Record<string, unknown>;
  attempts: number;
  created: string;
}

export const STOCK_PREFIX = 'qor-online-stock-intent:';
export const STOCK_ENDPOINT: Record<StockMode, string> = {
  posting: '/api/stock-movements/post/',
  relocation: '/api/address-transfers/',
  transfer: '/api/stock-transfers/',
  inventory: '/api/inventory-counts/',
};
export const POSTING_KINDS = ['receipt', 'writeoff', 'issue', 'return', 'finished_receipt'] as const;

export const STOCK_TEXT = {
  listFailed: 'Не удалось полностью проверить локальные складские запросы. Новые операции пока недоступны.',
  unreadable: 'Есть складской запрос, который не удалось прочитать. Он сохранён; обратитесь в поддержку перед новой операцией.',
  tooMany: 'Слишком много непроверенных складских запросов. Новые операции пока недоступны.',
  busy: 'Сначала проверьте ранее отправленную складскую операцию. Новый запрос не создан.',
  offline: 'Нет соединения. Операция не отправлена.',
  offlineRetry: 'Нет соединения. Исходная операция сохранена и не отправляется автоматически.',
  notStored: 'Не удалось надёжно сохранить исходный запрос на устройстве. Операция не отправлена.',
  support: 'Требуется проверка этой операции сотрудником поддержки.',
  mismatch: 'Ответ не соответствует исходной складской операции. Сохранён её исходный номер; новый запрос не создавайте.',
  removalFailed: 'Не удалось убрать пометку проверки на устройстве. Повторите проверку той же операции; новый запрос не создавайте.',
  refused: 'Сервер отклонил операцию. Проверьте введённые данные и права перед новой попыткой.',
  unconfirmed: 'Результат операции пока не подтверждён. Сохранены исходные данные и номер; проверьте ту же операцию, когда соединение и доступ восстановятся.',
  sessionChanged: 'Сеанс изменился. Исходная операция сохранена для проверки в её аккаунте и предприятии.',
  confirmed: 'Операция подтверждена.',
} as const;

const MAX_KEYS = 4096;
const MAX_RECORD = 32_768;
const MAX_RECORDS = 128;
const MAX_ATTEMPTS = 100_000;
const FINAL_REFUSALS = [400, 401, 403, 404, 409, 422];

export function stockIntentKey(actor: number, organization: number, id: string): string {
  return `${STOCK_PREFIX}${actor}:${organization}:${id}`;
}

// ---- validation ---------------------------------------------------------------------------

const MEMBERS: Record<StockMode, { required: string[]; optional: string[] }> = {
  posting: {
    required: ['organization', 'warehouse', 'item', 'qty', 'reference', 'idempotency_key', 'kind', 'bin', 'supplier_ref'],
    optional: ['order', 'production_lot', 'source_issue'],
  },
  relocation: {
    required: ['organization', 'warehouse', 'item', 'qty', 'reference', 'idempotency_key', 'source_bin', 'destination_bin'],
    optional: [],
  },
  transfer: {
    required: ['organization', 'source', 'destination', 'source_bin', 'destination_bin', 'item', 'qty', 'reference', 'idempotency_key'],
    optional: [],
  },
  inventory: {
    required: ['organization', 'warehouse', 'bin', 'item', 'counted_qty', 'reason', 'idempotency_key'],
    optional: [],
  },
};

const optionalId = (v: unknown) => v === null || isScopeId(v);
const text = (v: unknown, max: number) => typeof v === 'string' && v.length <= max;
const optionalText = (v: unknown, max: number) => v === null || text(v, max);

/** Whether a body is one that this mode sends: exactly its members, positive ids, bounded texts. */
export function validStockBody(mode: StockMode, body: unknown): body is Record<string, unknown> {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return false;
  const b = body as Record<string, unknown>;
  const { required, optional } = MEMBERS[mode] ?? { required: [], optional: [] };
  if (required.length === 0) return false;
  if (!required.every((m) => Object.hasOwn(b, m))) return false;
  if (!Object.keys(b).every((m) => required.includes(m) || optional.includes(m))) return false;
  if (!isScopeId(b.organization) || !isScopeId(b.item) || !isCommandKey(b.idempotency_key)) return false;
  switch (mode) {
    case 'posting':
      return isScopeId(b.warehouse) && stockQuantity(b.qty) !== null && typeof b.qty === 'string' && text(b.reference, 255)
        && (POSTING_KINDS as readonly unknown[]).includes(b.kind) && optionalId(b.bin) && optionalText(b.supplier_ref, 255)
        && ['order', 'production_lot', 'source_issue'].every((m) => !Object.hasOwn(b, m) || optionalId(b[m]));
    case 'relocation':
      return isScopeId(b.warehouse) && typeof b.qty === 'string' && stockQuantity(b.qty) !== null && text(b.reference, 255)
        && optionalId(b.source_bin) && optionalId(b.destination_bin) && b.source_bin !== b.destination_bin;
    case 'transfer':
      return isScopeId(b.source) && isScopeId(b.destination) && b.source !== b.destination && optionalId(b.source_bin)
        && optionalId(b.destination_bin) && typeof b.qty === 'string' && stockQuantity(b.qty) !== null && text(b.reference, 255);
    case 'inventory':
      return isScopeId(b.warehouse) && optionalId(b.bin) && typeof b.counted_qty === 'string'
        && stockQuantity(b.counted_qty) !== null && text(b.reason, 500);
    default:
      return false;
  }
}

const INTENT_MEMBERS = ['version', 'actor', 'organization', 'id', 'mode', 'body', 'attempts', 'created'];

function parseIntent(key: string, raw: string, actor: number): StockIntent | null {
  if (raw.length > MAX_RECORD) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  if (Object.keys(r).length !== INTENT_MEMBERS.length || !INTENT_MEMBERS.every((m) => Object.hasOwn(r, m))) return null;
  if (r.version !== 1 || r.actor !== actor || !isScopeId(r.organization) || !isCommandKey(r.id)) return null;
  if (!['posting', 'relocation', 'transfer', 'inventory'].includes(r.mode as string)) return null;
  if (!Number.isInteger(r.attempts) || (r.attempts as number) < 1 || (r.attempts as number) > MAX_ATTEMPTS) return null;
  if (typeof r.created !== 'string' || r.created.length > 32 || !Number.isFinite(Date.parse(r.created))) return null;
  if (!validStockBody(r.mode as StockMode, r.body)) return null;
  const body = r.body as Record<string, unknown>;
  if (body.idempotency_key !== r.id || body.organization !== r.organization) return null;
  if (key !== stockIntentKey(actor, r.organization as number, r.id as string)) return null;
  return r as unknown as StockIntent;
}

// ---- listing ------------------------------------------------------------------------------

export interface ListedIntent {
  intent: StockIntent;
  key: string;
  text: string;
}

/**
 * Every stock intent of a user (of one organisation when given), oldest first. Throws a
 * JournalError when the list cannot be complete: too many keys, an unreadable record, too many records.
 */
export function listStockIntents(actor: number, organization?: number): ListedIntent[] {
  let store: Storage;
  let keys: string[] | 'too_many';
  try {
    store = storeOf('local');
    keys = storedKeys(store, MAX_KEYS);
  } catch {
    throw new JournalError('limit', STOCK_TEXT.listFailed);
  }
  if (keys === 'too_many') throw new JournalError('limit', STOCK_TEXT.listFailed);
  const prefix = organization === undefined ? `${STOCK_PREFIX}${actor}:` : `${STOCK_PREFIX}${actor}:${organization}:`;
  const found: ListedIntent[] = [];
  for (const key of keys.filter((k) => k.startsWith(prefix))) {
    let raw: string | null;
    try {
      raw = readText(store, key);
    } catch {
      throw new JournalError('damaged', STOCK_TEXT.unreadable);
    }
    if (raw === null) continue; // removed by another tab meanwhile
    const intent = parseIntent(key, raw, actor);
    if (!intent) throw new JournalError('damaged', STOCK_TEXT.unreadable);
    found.push({ intent, key, text: raw });
    if (found.length > MAX_RECORDS) throw new JournalError('limit', STOCK_TEXT.tooMany);
  }
  return found.sort((a, b) => Date.parse(a.intent.created) - Date.parse(b.intent.created));
}

// ---- answers ------------------------------------------------------------------------------

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const LINKS = ['order', 'production_lot', 'source_issue', 'supplier_ref'];

function movementMatches(
  m: unknown,
  want: { organization: unknown; warehouse: unknown; item: unknown; qty: unknown; reference: unknown; bin: unknown; kind: unknown; key: string; links: Record<string, unknown> },
): boolean {
  if (!isObject(m) || !isScopeId(m.id)) return false;
  if (m.organization !== want.organization || m.warehouse !== want.warehouse || m.item !== want.item) return false;
  if (!sameStockQuantity(m.qty, want.qty) || !sameText(m.reference, want.reference)) return false;
  if ((m.bin ?? null) !== want.bin || m.kind !== want.kind || m.idempotency_key !== want.key) return false;
  return LINKS.every((name) => {
    if (!Object.hasOwn(m, name)) return false;
    const expected = want.links[name] ?? null;
    return name === 'supplier_ref' ? sameText(m[name], expected) : m[name] === expected;
  });
}

/** Whether an answer repeats the intent exactly (per mode; quantities as exact decimals, texts trimmed). */
export function stockAnswerMatches(intent: StockIntent, answer: unknown): boolean {
  const b = intent.body;
  if (!isObject(answer)) return false;
  switch (intent.mode) {
    case 'posting':
      return movementMatches(answer, {
        ...(b as { organization: unknown; warehouse: unknown; item: unknown; qty: unknown; reference: unknown; kind: unknown }),
        bin: b.bin ?? null,
        key: intent.id,
        links: Object.fromEntries(LINKS.map((n) => [n, b[n] ?? null])),
      });
    case 'relocation': {
      const common = { organization: b.organization, warehouse: b.warehouse, item: b.item, qty: b.qty, reference: b.reference, links: {} };
      return (
        movementMatches(answer.outbound, { ...common, bin: b.source_bin, kind: 'transfer_out', key: `address-out:${intent.id}` }) &&
        movementMatches(answer.inbound, { ...common, bin: b.destination_bin, kind: 'transfer_in', key: `address-in:${intent.id}` })
      );
    }
    case 'transfer': {
      const same = ['organization', 'source', 'destination', 'item'].every((n) => answer[n] === b[n])
        && (answer.source_bin ?? null) === b.source_bin && (answer.destination_bin ?? null) === b.destination_bin;
      if (!isScopeId(answer.id) || !same || answer.idempotency_key !== intent.id) return false;
      if (!sameStockQuantity(answer.qty, b.qty) || !sameText(answer.reference, b.reference) || !isScopeId(answer.outbound)) return false;
      return (answer.status === 'in_transit' && answer.inbound === null) || (answer.status === 'received' && isScopeId(answer.inbound));
    }
    case 'inventory': {
      const same = ['organization', 'warehouse', 'item'].every((n) => answer[n] === b[n]) && (answer.bin ?? null) === b.bin;
      if (!isScopeId(answer.id) || !same || answer.idempotency_key !== intent.id) return false;
      if (!sameStockQuantity(answer.counted_qty, b.counted_qty) || !sameText(answer.reason, b.reason)) return false;
      return isScopeId(answer.movement) || (answer.movement === null && sameStockQuantity(answer.book_qty, b.counted_qty));
    }
    default:
      return false;
  }
}

// ---- sending ------------------------------------------------------------------------------

const MODE_NAMES: Record<string, string> = {
  relocation: 'Перемещение внутри склада',
  transfer: 'Передача между складами',
  inventory: 'Инвентаризация',
};
const KIND_NAMES: Record<string, string> = {
  receipt: 'Поступление',
  writeoff: 'Списание',
  issue: 'Выдача',
  return: 'Возврат',
  finished_receipt: 'Приход готовой продукции',
};

/** The display name of an intent ("Инвентаризация", "Списание", …). */
export function stockIntentName(intent: StockIntent): string {
  if (intent.mode === 'posting') return KIND_NAMES[String(intent.body.kind)] ?? 'Складская операция';
  return MODE_NAMES[intent.mode] ?? 'Складская операция';
}

/** The lines of an intent on the recovery card. */
export function stockIntentLines(intent: StockIntent): string[] {
  const b = intent.body;
  const qty = intent.mode === 'inventory' ? b.counted_qty : b.qty;
  const warehouse = intent.mode === 'transfer' ? b.source : b.warehouse;
  const head = `${stockIntentName(intent)} · Склад №${warehouse} · ${intent.mode === 'transfer' ? `Склад назначения №${b.destination} · ` : ''}Позиция №${b.item} · Количество ${qty}`;
  const basis = intent.mode === 'inventory' ? b.reason : b.reference;
  return [head, `Основание: ${basis}`];
}

export interface StockContext {
  isCurrent(): boolean;
}

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;

async function sendAndSettle(listed: ListedIntent, context: StockContext | undefined): Promise<unknown> {
  const { intent, key, text: stored } = listed;
  const generation = sessionGeneration();
  let answer: unknown;
  try {
    answer = await api(STOCK_ENDPOINT[intent.mode], {
      method: 'POST',
      body: JSON.stringify(intent.body),
      expectedStatus: [200, 201],
      _retry: true,
    });
  } catch (error) {
    if (sessionGeneration() !== generation || (context && !context.isCurrent())) {
      throw new JournalError('context', STOCK_TEXT.sessionChanged);
    }
    if (error instanceof ApiError && FINAL_REFUSALS.includes(error.status) && intent.attempts === 1) {
      const removed = compareAndDelete(storeOf('local'), key, stored);
      emit(ONLINE_STOCK_INTENT, { actor: intent.actor, organization: intent.organization, id: intent.id });
      if (!removed) throw new JournalError('storage', STOCK_TEXT.removalFailed);
      throw new JournalError('refused', STOCK_TEXT.refused);
    }
    throw new JournalError('storage', STOCK_TEXT.unconfirmed);
  }
  if (sessionGeneration() !== generation || (context && !context.isCurrent())) {
    throw new JournalError('context', STOCK_TEXT.sessionChanged);
  }
  if (!stockAnswerMatches(intent, answer)) throw new JournalError('mismatch', STOCK_TEXT.mismatch);
  const removed = compareAndDelete(storeOf('local'), key, stored);
  emit(ONLINE_STOCK_INTENT, { actor: intent.actor, organization: intent.organization, id: intent.id });
  if (!removed) throw new JournalError('storage', STOCK_TEXT.removalFailed);
  return answer;
}

/**
 * Starts a new stock operation: refused while any intent of the user and organisation exists;
 * the body (with its `idempotency_key`) is stored first, then sent. Resolves with the checked
 * answer; throws a JournalError whose message is the text to show.
 */
export async function startStockOperation(
  scope: { actor: number; organization: number },
  mode: StockMode,
  body: Record<string, unknown>,
  context?: StockContext,
): Promise<unknown> {
  if (!isScopeId(scope.actor) || !isScopeId(scope.organization)) throw new JournalError('scope', STOCK_TEXT.notStored);
  if (listStockIntents(scope.actor, scope.organization).length > 0) throw new JournalError('busy', STOCK_TEXT.busy);
  if (!online()) throw new JournalError('offline', STOCK_TEXT.offline);
  if (!validStockBody(mode, body) || body.organization !== scope.organization) throw new JournalError('storage', STOCK_TEXT.notStored);
  const id = body.idempotency_key as string;
  const intent: StockIntent = {
    version: 1,
    actor: scope.actor,
    organization: scope.organization,
    id,
    mode,
    body,
    attempts: 1,
    created: new Date().toISOString(),
  };
  const key = stockIntentKey(scope.actor, scope.organization, id);
  const text = JSON.stringify(intent);
  let written = false;
  try {
    written = compareAndWrite(storeOf('local'), key, null, text);
  } catch {
    written = false;
  }
  if (!written) throw new JournalError('storage', STOCK_TEXT.notStored);
  // Another tab may have stored its own operation at the same moment: then neither is sent
  // from here; ours is withdrawn (it was never sent) and the other one stays.
  let others: ListedIntent[];
  try {
    others = listStockIntents(scope.actor, scope.organization).filter((l) => l.intent.id !== id);
  } catch (error) {
    compareAndDelete(storeOf('local'), key, text);
    throw error;
  }
  if (others.length > 0) {
    compareAndDelete(storeOf('local'), key, text);
    throw new JournalError('busy', STOCK_TEXT.busy);
  }
  emit(ONLINE_STOCK_INTENT, { actor: scope.actor, organization: scope.organization, id });
  return sendAndSettle({ intent, key, text }, context);
}

/** Sends a stored intent again, unchanged, after raising its attempts counter. */
export async function retryStockOperation(actor: number, organization: number, id: string, context?: StockContext): Promise<unknown> {
  const listed = listStockIntents(actor, organization).find((l) => l.intent.id === id);
  if (!listed) throw new JournalError('missing', STOCK_TEXT.unconfirmed);
  if (!online()) throw new JournalError('offline', STOCK_TEXT.offlineRetry);
  if (listed.intent.attempts >= MAX_ATTEMPTS) throw new JournalError('limit', STOCK_TEXT.support);
  const intent: StockIntent = { ...listed.intent, attempts: listed.intent.attempts + 1 };
  const text = JSON.stringify(intent);
  if (!compareAndWrite(storeOf('local'), listed.key, listed.text, text)) throw new JournalError('storage', STOCK_TEXT.notStored);
  return sendAndSettle({ intent, key: listed.key, text }, context);
}
