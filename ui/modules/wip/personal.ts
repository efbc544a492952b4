// The personal lists (inbox, maintenance needs and schedule): read whole, every page checked against the
// organisation and the list's scope before anything is shown.
import { api, withOrg } from '../../frame/api/client';
import { apiList } from '../../frame/api/list';

export const PERSONAL_TEXT = {
  contour: 'Список не соответствует рабочему контуру.',
  counter: 'Счётчик не подтверждён.',
  rows: 'Получен несогласованный список.',
  failed: 'Не удалось обновить личные сведения. Доступ и соединение будут проверены при повторной загрузке.',
  markNotConfirmed: 'Отметка не подтверждена.',
  markFailed: 'Результат отметки не подтверждён. Обновите список; повторная явная отметка безопасна.',
} as const;

export type PersonalScope = 'own_recipient_only' | 'current_designated_maintenance' | 'current_designated_schedule';

export interface InboxMessage {
  id: number;
  organization: number;
  title: string;
  body: string;
  created_at: string;
  is_read: boolean;
}

export interface NeedRow {
  id: number;
  organization: number;
  status: string;
  equipment: number;
  equipment_name: string;
  regimen_name: string;
  detected_at: string;
}

export interface ScheduleRow {
  id: number;
  organization: number;
  equipment_name: string;
  regimen_name: string;
  calendar_days: number | null;
  counter_interval: string | null;
  baseline_on: string;
  next_due_on: string | null;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** Checks one page of a personal list; returns the page unchanged. Throws the text of the first failed check. */
export function checkPersonalPage(page: unknown, organization: number, scope: PersonalScope): Record<string, unknown> {
  if (!isObject(page) || page.organization !== organization || page.scope !== scope || !Array.isArray(page.results)) {
    throw new Error(PERSONAL_TEXT.contour);
  }
  if (scope === 'own_recipient_only') {
    const n = page.unread_count;
    if (typeof n !== 'number' || !Number.isSafeInteger(n) || n < 0) throw new Error(PERSONAL_TEXT.counter);
  }
  if (!page.results.every((r) => isObject(r) && isId(r.id) && r.organization === organization)) throw new Error(PERSONAL_TEXT.rows);
  return page;
}

async function readPersonal<T>(path: string, organization: number, scope: PersonalScope): Promise<{ rows: T[]; first: Record<string, unknown> | null }> {
  let first: Record<string, unknown> | null = null;
  const rows = await apiList<T>(withOrg(path, organization), async (p) => {
    const page = checkPersonalPage(await api(p), organization, scope);
    first ??= page;
    return page;
  });
  return { rows, first };
}

export async function readInbox(organization: number): Promise<{ messages: InboxMessage[]; unread: number }> {
  const { rows, first } = await readPersonal<InboxMessage>('/api/me/inbox/', organization, 'own_recipient_only');
  return { messages: rows, unread: (first?.unread_count as number | undefined) ?? 0 };
}

export async function readNeeds(organization: number): Promise<NeedRow[]> {
  return (await readPersonal<NeedRow>('/api/me/maintenance-needs/?status=all', organization, 'current_designated_maintenance')).rows;
}

export async function readSchedule(organization: number): Promise<ScheduleRow[]> {
  return (await readPersonal<ScheduleRow>('/api/me/maintenance-schedule/', organization, 'current_designated_schedule')).rows;
}

/** Marks one message read; the answer must be that message, now read. */
export async function markRead(organization: number, id: number): Promise<void> {
  const answer = await api(withOrg(`/api/me/inbox/${id}/read/`, organization), { method: 'POST', body: '{}' });
  if (!isObject(answer) || answer.id !== id || answer.is_read !== true) throw new Error(PERSONAL_TEXT.markNotConfirmed);
}

/** The task number of the "need" query key (1 to 19 digits), or null. */
export function needParam(search: string): string | null {
  const values = new URLSearchParams(search).getAll('need');
  return values.length === 1 && /^\d{1,19}$/.test(values[0]!) ? values[0]! : null;
}
