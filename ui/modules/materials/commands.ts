// The changes this module sends, described for the command journal: stock operations (durable
// intents the frame stores, sends and checks against their own answer) and the plant-scope commands
// (guarded commands confirmed by their receipts and a fresh read of what they changed).
import { api } from '../../frame/api/client';
import {
  bodyDigest, guardedCommand, JournalError, sameThousandths, thousandths, type CommandScope, type GuardedRecord, type Receipt,
  type StockMode,
} from '../../frame/journal';
import { readAvailability, readNeeds } from './api';

export type { StockMode };
type Body = Record<string, unknown>;

/** The members each stock mode's body has; posting's last three may be absent. */
export const STOCK_BODY_MEMBERS: Record<StockMode, { required: string[]; optional: string[] }> = {
  posting: {
    required: ['organization', 'warehouse', 'item', 'qty', 'reference', 'idempotency_key', 'kind', 'bin', 'supplier_ref'],
    optional: ['order', 'production_lot', 'source_issue'],
  },
  relocation: { required: ['organization', 'warehouse', 'item', 'qty', 'reference', 'idempotency_key', 'source_bin', 'destination_bin'], optional: [] },
  transfer: { required: ['organization', 'source', 'destination', 'source_bin', 'destination_bin', 'item', 'qty', 'reference', 'idempotency_key'], optional: [] },
  inventory: { required: ['organization', 'warehouse', 'bin', 'item', 'counted_qty', 'reason', 'idempotency_key'], optional: [] },
};

// Plant-scope commands: one pending command per plant (session storage), confirmed by the service's
// receipt and a fresh read of what it changed.
export type PlantOperation = 'refresh' | 'create' | 'decide' | 'dispose';

export interface PlantTarget {
  operation: PlantOperation;
  warehouse: number | null;
  item: number | null;
  hold: number | null;
}

/** A command ready to start: its target and the body built around the command key. */
export interface PlantCommand {
  target: PlantTarget;
  body: (key: string) => Body;
}

export const PLANT_TEXT = {
  busy: 'Сначала проверьте исходную операцию материалов.',
  contextChanged: 'Контекст операции материалов изменился.',
  notStored: 'Исходная операция не сохранена. Запрос не отправлен.',
  bodyChanged: 'Тело исходной операции материалов изменилось.',
  answerDiffers: 'Ответ и собственная квитанция материалов различаются.',
  foreignReceipt: 'Собственная квитанция материалов не совпала с исходной операцией.',
  historyChanged: 'История исходной операции материалов изменилась.',
  removalFailed: 'Подтверждение на устройстве не сохранено.',
  damaged: 'Исходная операция материалов повреждена. Новая запись заблокирована.',
  notFound: 'Исходная операция материалов не найдена.',
  needsDiffer: 'Свежее состояние потребностей не совпало с квитанцией. Повторной отправки нет.',
  holdDiffers: 'Свежее состояние блокировки отличается от квитанции. Повторной отправки нет.',
  confirmed: 'Операция подтверждена собственной квитанцией и повторным чтением.',
  rejected: 'Команда не изменила данные. Исправьте поля и отправьте новую операцию.',
  pending: 'Исходная операция материалов ожидает проверки. Новая запись заблокирована. ',
  check: 'Проверить свою квитанцию',
  checkedCommitted: 'Исходная операция подтверждена. Проверьте текущее состояние списка.',
  checkedRejected: 'Исходная команда не применялась. Исправьте поля и отправьте новую.',
} as const;

export function refreshCommand(organization: number): PlantCommand {
  return {
    target: { operation: 'refresh', warehouse: null, item: null, hold: null },
    body: (key) => ({ organization, command_id: key }),
  };
}

export function createHoldCommand(organization: number, f: { warehouse: number; item: number; qty: string; reason: string; source: string }): PlantCommand {
  return {
    target: { operation: 'create', warehouse: f.warehouse, item: f.item, hold: null },
    body: (key) => ({
      organization, warehouse: f.warehouse, item: f.item, qty: f.qty, reason: f.reason, source: f.source, material_lot: null,
      idempotency_key: key, command_id: key,
    }),
  };
}

export function decideHoldCommand(hold: { id: number; warehouse: number; item: number }, decision: 'release' | 'reject', reason: string): PlantCommand {
  return {
    target: { operation: 'decide', warehouse: hold.warehouse, item: hold.item, hold: hold.id },
    body: (key) => ({ decision, reason, idempotency_key: key, command_id: key }),
  };
}

export function disposeHoldCommand(hold: { id: number; warehouse: number; item: number }, f: { qty: string; bin: number | null; reason: string }): PlantCommand {
  return {
    target: { operation: 'dispose', warehouse: hold.warehouse, item: hold.item, hold: hold.id },
    body: (key) => ({ qty: f.qty, kind: 'writeoff', bin: f.bin, reason: f.reason, idempotency_key: key, command_id: key }),
  };
}

const OPERATIONS: PlantOperation[] = ['create', 'decide', 'dispose', 'refresh'];
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const isRec = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const plantQuery = (s: CommandScope) => `organization=${s.organization}&site=${s.site}`;

export function validPlantTarget(t: unknown): t is PlantTarget {
  if (!isRec(t) || Object.keys(t).sort().join() !== 'hold,item,operation,warehouse' || !OPERATIONS.includes(t.operation as PlantOperation)) return false;
  if (t.operation === 'refresh') return t.warehouse === null && t.item === null && t.hold === null;
  if (t.operation === 'create') return isId(t.warehouse) && isId(t.item) && t.hold === null;
  return isId(t.warehouse) && isId(t.item) && isId(t.hold);
}

const HOLD_MEMBERS = ['qty', 'disposed_qty', 'status', 'reason', 'source', 'decision_reason', 'decision_key'];
const QUANTITIES = new Set(['qty', 'disposed_qty']);

/** Re-reads what a committed plant command changed and compares it with its receipt; nothing is ever resent. */
export async function plantFreshCheck(receipt: Receipt, record: GuardedRecord<PlantTarget>): Promise<void> {
  const t = record.target;
  const scope = { actor: record.actor, organization: record.organization, site: record.site };
  const result = isRec(receipt.result) || Array.isArray(receipt.result) ? receipt.result : null;
  const differs = (text: string) => new JournalError('mismatch', text);
  if (t.operation === 'refresh') {
    const fresh = await readNeeds(record.organization, record.site);
    if ((await bodyDigest(fresh)) !== (await bodyDigest(result))) throw differs(PLANT_TEXT.needsDiffer);
  } else {
    const r = isRec(result) ? result : {};
    const holdId = t.operation === 'create' ? r.id : t.hold;
    if (!isId(holdId)) throw differs(PLANT_TEXT.holdDiffers);
    const hold = await api<unknown>(`/api/stock-holds/${holdId}/?${plantQuery(scope)}`, { expectedStatus: 200 });
    const same = isRec(hold) && hold.organization === record.organization && hold.warehouse === t.warehouse && hold.item === t.item &&
      HOLD_MEMBERS.every((m) => (QUANTITIES.has(m) ? sameThousandths(hold[m], r[m]) : hold[m] === r[m]));
    if (!same) throw differs(PLANT_TEXT.holdDiffers);
    if (t.operation === 'dispose') {
      const qty = thousandths(hold.qty);
      const disposed = thousandths(hold.disposed_qty);
      const remaining = thousandths(r.remaining_held_qty);
      if (!isId(r.id) || !isId(r.movement) || qty === null || disposed === null || remaining !== qty - disposed) throw differs(PLANT_TEXT.holdDiffers);
      const m = await api<unknown>(`/api/stock-movements/${r.movement}/?${plantQuery(scope)}`, { expectedStatus: 200 });
      const ok = isRec(m) && m.kind === 'writeoff' && m.organization === record.organization && m.warehouse === t.warehouse &&
        m.item === t.item && sameThousandths(m.qty, record.body.qty) && (m.bin ?? null) === (record.body.bin ?? null);
      if (!ok) throw differs(PLANT_TEXT.holdDiffers);
    }
  }
  if (t.operation !== 'decide') await readAvailability(record.organization, record.site);
}

export const plantCommands = guardedCommand<PlantTarget>({
  keyPrefix: 'qor:site-material-command:v1:',
  scopeKey: (s) => `${s.actor}:${s.organization}:${s.site}`,
  action: 'site_material_command',
  keyMembers: (t) => (t.operation === 'refresh' ? ['command_id'] : ['command_id', 'idempotency_key']),
  validTarget: validPlantTarget,
  endpoint: (s, t) =>
    t.operation === 'refresh' ? `/api/procurement-needs/refresh/?${plantQuery(s)}`
      : t.operation === 'create' ? `/api/stock-holds/?${plantQuery(s)}`
        : `/api/stock-holds/${t.hold}/${t.operation}/?${plantQuery(s)}`,
  expectedStatus: [200, 201],
  receiptPath: (s, t, key) => `/api/${t.operation === 'refresh' ? 'procurement-needs' : 'stock-holds'}/commands/${key}/?${plantQuery(s)}`,
  targetId: (s, t) => (t.operation === 'refresh' ? s.site : t.operation === 'create' ? t.warehouse : t.hold),
  freshCheck: plantFreshCheck,
  maxRecordLength: 16_384,
  texts: PLANT_TEXT,
});
