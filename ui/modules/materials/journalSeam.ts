// The one place where this module meets the command journal. Screens call only these functions.
// Until the frame's journal (stored intents, receipts, recovery) is wired here, operations are sent
// directly and an unconfirmed one is kept in memory for this page's life only.
import { api, ApiError, withOrg } from '../../frame/api/client';
import {
  STOCK_ENDPOINTS, stockAnswerMatches, type PlantCommand, type StockMode,
} from './commands';

export interface StockIntent {
  id: string;
  mode: StockMode;
  body: Record<string, unknown>;
  attempts: number;
  created: string;
}

export type StockOutcome =
  | { state: 'confirmed'; answer: unknown }
  | { state: 'refused'; text: string; status?: number }
  | { state: 'uncertain'; text: string };

export const STOCK_TEXT = {
  confirmed: 'Операция подтверждена.',
  blocked: 'Сначала проверьте ранее отправленную складскую операцию. Новый запрос не создан.',
  offline: 'Нет соединения. Операция не отправлена.',
  mismatch: 'Ответ не соответствует исходной складской операции. Сохранён её исходный номер; новый запрос не создавайте.',
  refused: 'Сервер отклонил операцию. Проверьте введённые данные и права перед новой попыткой.',
  uncertain: 'Результат операции пока не подтверждён. Сохранены исходные данные и номер; проверьте ту же операцию, когда соединение и доступ восстановятся.',
  offlineRetry: 'Нет соединения. Исходная операция сохранена и не отправляется автоматически.',
} as const;

const REFUSALS = new Set([400, 401, 403, 404, 409, 422]);
const open = new Map<string, StockIntent & { actor: number; organization: number }>();

export function stockIntents(actor: number, organization: number): StockIntent[] {
  return [...open.values()].filter((i) => i.actor === actor && i.organization === organization).sort((a, b) => a.created.localeCompare(b.created));
}

async function send(actor: number, intent: StockIntent & { actor: number; organization: number }): Promise<StockOutcome> {
  try {
    const answer = await api(withOrg(STOCK_ENDPOINTS[intent.mode], intent.organization), { method: 'POST', body: JSON.stringify(intent.body) });
    if (!stockAnswerMatches(intent.mode, intent.id, intent.body, answer)) return { state: 'uncertain', text: STOCK_TEXT.mismatch };
    open.delete(intent.id);
    return { state: 'confirmed', answer };
  } catch (error) {
    if (error instanceof ApiError && REFUSALS.has(error.status) && intent.attempts === 1) {
      open.delete(intent.id);
      return { state: 'refused', text: `${STOCK_TEXT.refused} ${error.message}`, status: error.status };
    }
    void actor;
    return { state: 'uncertain', text: STOCK_TEXT.uncertain };
  }
}

/** Sends a new stock operation; refused while another of the user and organisation awaits its check. */
export async function startStockOperation(actor: number, organization: number, mode: StockMode, body: Record<string, unknown>): Promise<StockOutcome> {
  if (stockIntents(actor, organization).length > 0) return { state: 'refused', text: STOCK_TEXT.blocked };
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return { state: 'refused', text: STOCK_TEXT.offline };
  const id = String(body.idempotency_key);
  const intent = { id, mode, body, attempts: 1, created: new Date().toISOString(), actor, organization };
  open.set(id, intent);
  return send(actor, intent);
}

/** Sends the stored operation again, same body and key. */
export async function retryStockOperation(actor: number, organization: number, id: string): Promise<StockOutcome> {
  const intent = open.get(id);
  if (!intent || intent.actor !== actor || intent.organization !== organization) return { state: 'confirmed', answer: null };
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return { state: 'uncertain', text: STOCK_TEXT.offlineRetry };
  intent.attempts += 1;
  return send(actor, intent);
}

export type PlantOutcome = { state: 'committed'; result: unknown } | { state: 'rejected' } | { state: 'pending'; text: string };

/** Sends a plant-scope command; its confirmation by receipt comes with the journal. */
export async function runPlantCommand(organization: number, site: number, command: PlantCommand): Promise<PlantOutcome> {
  const key = crypto.randomUUID();
  const path = `${command.path}?organization=${organization}&site=${site}`;
  try {
    const result = await api(path, { method: 'POST', body: JSON.stringify(command.body(key)), expectedStatus: [200, 201], _retry: true });
    return { state: 'committed', result };
  } catch (error) {
    if (error instanceof ApiError && error.status === 422) return { state: 'rejected' };
    if (error instanceof ApiError && error.status < 500) throw error;
    return { state: 'pending', text: 'Исходная операция материалов ожидает проверки. Новая запись заблокирована. ' };
  }
}
