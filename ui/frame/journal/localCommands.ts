// What sign-out, account switching and a password change ask of the local command journal
// before a user's local data is erased: count every store, ask once with the sentences that
// apply, and remember what was confirmed by the journal's revision.

import { listStockIntents } from './stockIntents';
import { QUARANTINE_PREFIX, QUEUE_PREFIX, raiseEraseEpoch, userQueueCounts, type QueueCounts } from './offlineQueue';

export type LossReason = 'смене аккаунта' | 'выходе' | 'смене пароля и выходе';

export interface PendingSummary {
  /** Number of local records still waiting to be sent or checked (unreadable stores count one each). */
  count: number;
  /** Changes whenever the user's journal entries change. */
  revision: string;
}

const STOCK_PREFIX = 'qor-online-stock-intent:';
const COUNTER_PREFIX = 'qor-counter-reading-intent:';
const MACHINE_PREFIX = 'qor-machine-intent:';
const CREATE_PREFIX = 'qor-catalog-create:v1:';
const PLAN_PREFIX = 'qor-plan-composition:v1:';
const ORDER_PREFIX = 'qor-order-command:v1:';

const JOURNAL_PREFIXES = [QUEUE_PREFIX, QUARANTINE_PREFIX, STOCK_PREFIX, COUNTER_PREFIX, MACHINE_PREFIX, CREATE_PREFIX, PLAN_PREFIX, ORDER_PREFIX];

export const LOSS_TEXT = {
  stock: ' Есть складские операции с неподтверждённым результатом. Их исходные данные сохранятся после выхода; войдите в тот же аккаунт и предприятие для явной проверки той же операции. Они не отправятся автоматически.',
  counters: ' Есть сохранённые показания счётчиков. Они останутся на устройстве после выхода. Для явного повтора войдите в тот же аккаунт и предприятие; автоматически они не отправятся.',
  countersUnreadable: ' Не удалось проверить сохранённые показания счётчиков. Они не будут удалены при выходе.',
  machines: ' Есть исходные наблюдения или решения об учёте станков. Они сохранятся на устройстве после выхода и не отправятся автоматически. Для явного повтора войдите в тот же аккаунт и предприятие.',
  machinesUnreadable: ' Не удалось проверить сохранённые действия станков. Они не будут удалены при выходе.',
  histories: ' Есть сохранённые создания карточек, изменения планов или команды партий заказа. Их исходные данные останутся после выхода и не отправятся автоматически. Проверяйте их в прежнем аккаунте и предприятии; чтение не отменяет отправленный запрос.',
  historiesUnreadable: ' Не удалось проверить историю создания карточек, изменения планов и команд партий заказа. Она не будет удалена после выхода.',
} as const;

type Presence = 'none' | 'some' | 'unreadable';

export interface JournalSurvey {
  queue: QueueCounts;
  stock: Presence;
  counters: Presence;
  machines: Presence;
  histories: Presence;
  /** Sum of ready and incompatible queue records, stock intents, readings, machine records and open histories. */
  count: number;
  revision: string;
}

function userEntries(userId: number): [string, string][] {
  const store = window.localStorage;
  const entries: [string, string][] = [];
  for (let i = 0; i < store.length; i += 1) {
    const key = store.key(i);
    if (key === null || !JOURNAL_PREFIXES.some((p) => key.startsWith(`${p}${userId}:`))) continue;
    const text = store.getItem(key);
    if (text !== null) entries.push([key, text]);
  }
  return entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

function parsed(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Counts every store of a user's local journal. Never throws: an unreadable store is reported as such. */
export function surveyJournal(userId: number): JournalSurvey {
  let entries: [string, string][] | null;
  try {
    entries = userEntries(userId);
  } catch {
    entries = null;
  }
  const revision = entries === null ? `unreadable:${crypto.randomUUID()}` : JSON.stringify(entries);
  const of = (prefix: string) => (entries ?? []).filter(([key]) => key.startsWith(`${prefix}${userId}:`));

  let queue: QueueCounts;
  try {
    queue = userQueueCounts(userId);
  } catch {
    queue = { ready: 0, incompatible: 1, total: 1 };
  }

  let stockCount = 0;
  let stock: Presence = 'none';
  try {
    stockCount = listStockIntents(userId).length;
    stock = stockCount > 0 ? 'some' : 'none';
  } catch {
    stock = 'some';
    stockCount = Math.max(1, of(STOCK_PREFIX).length);
  }

  const plainStore = (prefix: string): [Presence, number] => {
    if (entries === null) return ['unreadable', 1];
    const found = of(prefix);
    if (found.some(([, text]) => parsed(text) === null)) return ['unreadable', found.length];
    return [found.length > 0 ? 'some' : 'none', found.length];
  };
  const [counters, counterCount] = plainStore(COUNTER_PREFIX);
  const [machines, machineCount] = plainStore(MACHINE_PREFIX);

  const seen = { unreadable: entries === null, open: 0 };
  const open = (prefix: string, isOpen: (r: Record<string, unknown>) => boolean) => {
    for (const [, text] of of(prefix)) {
      const record = parsed(text);
      if (record === null) seen.unreadable = true;
      else if (isOpen(record)) seen.open += 1;
    }
  };
  open(CREATE_PREFIX, (r) => r.state === 'unknown');
  open(ORDER_PREFIX, (r) => r.state === 'unknown');
  open(PLAN_PREFIX, (r) => r.status !== 'complete' && r.status !== 'reviewed');
  const histories: Presence = seen.unreadable ? 'unreadable' : seen.open > 0 ? 'some' : 'none';
  const historyCount = seen.unreadable ? Math.max(1, seen.open) : seen.open;

  const count = queue.total + stockCount + counterCount + machineCount + historyCount;
  return { queue, stock, counters, machines, histories, count, revision };
}

export async function pendingLocalCommands(userId: number): Promise<PendingSummary> {
  const survey = surveyJournal(userId);
  return { count: survey.count, revision: survey.revision };
}

/** The confirmation text for a survey that found something, or null when nothing was found. */
export function lossQuestion(survey: JournalSurvey, reason: LossReason): string | null {
  if (survey.count === 0) return null;
  let text =
    `На устройстве для вашего аккаунта: к отправке ${survey.queue.ready}; несовместимых записей ${survey.queue.incompatible}. ` +
    `При ${reason} эти локальные команды исполнения и карантин будут удалены без возможности восстановления на устройстве. ` +
    'Сначала сохраните копию, если она нужна.';
  if (survey.stock !== 'none') text += LOSS_TEXT.stock;
  if (survey.counters === 'some') text += LOSS_TEXT.counters;
  if (survey.counters === 'unreadable') text += LOSS_TEXT.countersUnreadable;
  if (survey.machines === 'some') text += LOSS_TEXT.machines;
  if (survey.machines === 'unreadable') text += LOSS_TEXT.machinesUnreadable;
  if (survey.histories === 'some') text += LOSS_TEXT.histories;
  if (survey.histories === 'unreadable') text += LOSS_TEXT.historiesUnreadable;
  return `${text} Продолжить?`;
}

type Asker = (question: string) => Promise<boolean>;
let asker: Asker = async (question) => window.confirm(question);

/** Replaces the way the question is put to the user (the frame's dialog; tests). */
export function setLossAsker(next: Asker | null): void {
  asker = next ?? (async (question) => window.confirm(question));
}

/**
 * Asks the user to accept the loss of their waiting local commands. Resolves true when
 * nothing is waiting or the user agreed.
 */
export async function confirmLocalCommandLoss(userId: number, reason: LossReason): Promise<boolean> {
  const question = lossQuestion(surveyJournal(userId), reason);
  return question === null ? true : asker(question);
}

export interface EraseScope {
  queue: boolean;
  quarantine: boolean;
  mobileMode: boolean;
}

const PREFIXES: { prefix: string; kind: keyof EraseScope }[] = [
  { prefix: 'qor_offline_queue:', kind: 'queue' },
  { prefix: 'qor_offline_quarantine:', kind: 'quarantine' },
  { prefix: 'qor-worker-mobile:', kind: 'mobileMode' },
  { prefix: 'qor-mobile-mode:', kind: 'mobileMode' },
];

/**
 * Erases the user's local entries of the given kinds (keys "<prefix><user id>:…"). Stock, machine,
 * counter, creation, plan and order records and all session-storage records stay for a later
 * check in the same account.
 */
export function eraseLocalEntries(userId: number, scope: EraseScope): void {
  if (scope.queue || scope.quarantine) raiseEraseEpoch();
  let store: Storage;
  try {
    store = window.localStorage;
  } catch {
    return;
  }
  const doomed: string[] = [];
  try {
    for (let i = 0; i < store.length; i += 1) {
      const key = store.key(i);
      if (key && PREFIXES.some(({ prefix, kind }) => scope[kind] && key.startsWith(`${prefix}${userId}:`))) doomed.push(key);
    }
    doomed.forEach((key) => store.removeItem(key));
  } catch {
    // Storage refused: nothing more can be erased here.
  }
}
