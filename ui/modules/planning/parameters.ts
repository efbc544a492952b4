// Planning parameters of a plant order (due date, priority, urgency). The intent is stored in
// session storage before the write and removed only after a fresh read confirms the values; while
// it stays, no new parameter write is sent for the plant.

import { api, ApiError } from '../../frame/api/client';
import { compareAndDelete, compareAndWrite, readText, sha256Hex, storeOf } from '../../frame/journal';
import { scoped, type Order, type Scope } from './api';
import { isDate } from './dates';

export interface ParameterValues {
  due_date: string | null;
  priority: number;
  urgency: number;
}

export interface ParameterIntent {
  actor: number;
  expected_revision: string;
  order: number;
  organization: number;
  parameters_hash: string;
  plan: number;
  site: number;
}

export const PARAM_TEXT = {
  invalid: 'Проверьте срок, приоритет и срочность заказа.',
  notStored: 'Исходная запись не сохранена.',
  answer: 'Ответ изменения параметров не подтверждён.',
  saved: 'Сохранённые параметры не совпадают.',
  reread: 'Повторное чтение заказа не подтверждено.',
  rereadValues: 'Повторно прочитанные параметры не совпадают.',
  done: 'Параметры заказа сохранены и перечитаны. Новый расчёт и публикация выполняются отдельно.',
  pending: 'Исход изменения параметров не подтверждён. Новые записи параметров приостановлены.',
  stillUnconfirmed: 'Исходные параметры пока не подтверждены. Новую запись не отправляем.',
  confirmed: 'Текущие параметры заказа подтверждены повторным чтением. Повторная запись не отправлялась.',
  orgSaved: 'Параметры заказа сохранены. Нажмите «Рассчитать выбранные», чтобы обновить сроки операций.',
} as const;

export class ParameterError extends Error {}

/** Answers that say the write was refused and nothing changed. */
const REFUSALS = [400, 401, 403, 404, 409, 422];

const inRange = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 32767;

export function validValues(v: ParameterValues): boolean {
  return (v.due_date === null || isDate(v.due_date)) && inRange(v.priority) && inRange(v.urgency);
}

/** SHA-256 of the values' JSON text in the fixed member order. */
export const parametersHash = (v: ParameterValues) =>
  sha256Hex(JSON.stringify({ due_date: v.due_date, priority: v.priority, urgency: v.urgency }));

export const intentKey = (actor: number, organization: number, site: number) => `qor:plan-parameters:v1:${actor}:${organization}:${site}`;

const INTENT_KEYS = ['actor', 'expected_revision', 'order', 'organization', 'parameters_hash', 'plan', 'site'];

export function readIntent(actor: number, organization: number, site: number): { intent: ParameterIntent; text: string } | null {
  const text = readText(storeOf('session'), intentKey(actor, organization, site));
  if (text === null) return null;
  const value = JSON.parse(text) as ParameterIntent;
  if (Object.keys(value).sort().join() !== INTENT_KEYS.join()) throw new ParameterError(PARAM_TEXT.pending);
  return { intent: value, text };
}

const valuesOf = (o: Order): ParameterValues => ({ due_date: o.due_date, priority: o.priority, urgency: o.urgency });

async function reread(order: number, scope: Scope): Promise<Order> {
  const rows = await api<Order[]>(scoped(`/api/plans/site-context/?resource=orders&order=${order}`, scope));
  if (!Array.isArray(rows) || rows.length !== 1 || rows[0].id !== order || rows[0].site !== scope.site) throw new ParameterError(PARAM_TEXT.reread);
  return rows[0];
}

/** The plant flow: store the intent, write, check the answer, re-read, remove the intent. */
export async function savePlantParameters(actor: number, scope: Scope & { site: number }, plan: number, order: Order, values: ParameterValues): Promise<string> {
  if (!validValues(values)) throw new ParameterError(PARAM_TEXT.invalid);
  const hash = await parametersHash(values);
  const key = intentKey(actor, scope.organization, scope.site);
  const intent: ParameterIntent = {
    actor, expected_revision: order.planning_parameters_revision ?? '', order: order.id, organization: scope.organization,
    parameters_hash: hash, plan, site: scope.site,
  };
  const text = JSON.stringify(intent);
  if (!compareAndWrite(storeOf('session'), key, null, text) || readText(storeOf('session'), key) !== text) throw new ParameterError(PARAM_TEXT.notStored);
  let answer: Record<string, unknown> | null;
  try {
    answer = await api<Record<string, unknown>>(scoped(`/api/plans/${plan}/order-parameters/`, scope), {
      method: 'PATCH', expectedStatus: 200,
      body: JSON.stringify({ order: order.id, expected_revision: intent.expected_revision, ...values }),
    });
  } catch (e) {
    // The service refused before writing (a stale revision, bad values, no right): nothing is
    // uncertain, and a kept intent would hold the plant's parameter writes for the whole session.
    if (e instanceof ApiError && REFUSALS.includes(e.status) && !compareAndDelete(storeOf('session'), key, text)) {
      throw new ParameterError(PARAM_TEXT.notStored);
    }
    throw e;
  }
  const changed = values.due_date !== order.due_date || values.priority !== order.priority || values.urgency !== order.urgency;
  const rev = answer?.revision;
  if (!answer || answer.organization !== scope.organization || answer.site !== scope.site || answer.plan !== plan ||
    answer.old_revision !== intent.expected_revision || typeof rev !== 'string' || !/^[0-9a-f]{64}$/.test(rev) ||
    answer.changed !== changed || (rev !== answer.old_revision) !== changed) {
    throw new ParameterError(PARAM_TEXT.answer);
  }
  const saved = answer.order as Order;
  if (!saved || saved.planning_parameters_revision !== rev || (await parametersHash(valuesOf(saved))) !== hash) throw new ParameterError(PARAM_TEXT.saved);
  const fresh = await reread(order.id, scope);
  if (fresh.planning_parameters_revision !== rev || (await parametersHash(valuesOf(fresh))) !== hash) throw new ParameterError(PARAM_TEXT.rereadValues);
  if (!compareAndDelete(storeOf('session'), key, text)) throw new ParameterError(PARAM_TEXT.notStored);
  return PARAM_TEXT.done;
}

/** "Проверить исходные параметры": clears the intent only when a fresh read shows its values. */
export async function checkPendingParameters(actor: number, scope: Scope & { site: number }): Promise<string> {
  const stored = readIntent(actor, scope.organization, scope.site);
  if (!stored) return PARAM_TEXT.confirmed;
  const fresh = await reread(stored.intent.order, scope);
  if ((await parametersHash(valuesOf(fresh))) !== stored.intent.parameters_hash) return PARAM_TEXT.stillUnconfirmed;
  if (!compareAndDelete(storeOf('session'), intentKey(actor, scope.organization, scope.site), stored.text)) throw new ParameterError(PARAM_TEXT.notStored);
  return PARAM_TEXT.confirmed;
}

export async function saveOrganizationParameters(scope: Scope, order: number, values: ParameterValues): Promise<string> {
  if (!validValues(values)) throw new ParameterError(PARAM_TEXT.invalid);
  await api(scoped(`/api/orders/${order}/`, scope), { method: 'PATCH', body: JSON.stringify(values) });
  return PARAM_TEXT.orgSaved;
}
