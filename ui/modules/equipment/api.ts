// Reads of the equipment card with their answer checks.
import { api, withOrg } from '../../frame/api/client';
import { apiList } from '../../frame/api/list';

export interface Machine {
  id: number;
  organization: number;
  site: number;
  site_name: string;
  workshop: number;
  workshop_name: string;
  work_center: number | null;
  work_center_name: string;
  name: string;
  inventory_number: string;
  can_read_maintenance: boolean;
  can_manage_maintenance: boolean;
  can_record_counters: boolean;
}

export interface Counter {
  id: number;
  equipment: number;
  counter_type: 'motor_hours' | 'cycles' | 'rpm_run';
  unit: string;
  initial_reading: string | null;
  latest_reading: { id: number; value: string } | null;
  can_record: boolean;
}

export interface Reading {
  id: number;
  counter: number;
  value: string;
  kind: 'routine' | 'correction' | 'reset';
  source: string;
  reason: string;
  measured_at: string;
  recorded_by: number;
  command_key: string;
}

export interface Regimen {
  id: number;
  equipment: number;
  name: string;
  calendar_days: number | null;
  counter_type: string | null;
  counter_interval: string | null;
  counter_threshold: string | null;
  baseline_reading: number | null;
  baseline_on: string;
}

export interface MaintenanceFact {
  id: number;
  equipment: number;
  regimen: number | null;
  done_on: string;
  result: 'ok' | 'issues';
  counter_reading: number | null;
  notes: string;
}

export interface MaintenanceTask {
  id: number;
  regimen: number;
  regimen_name: string;
  status: 'open' | 'done';
  detected_at: string;
}

export const COUNTER_TYPE_TEXT: Record<string, string> = { motor_hours: 'Моточасы', cycles: 'Циклы', rpm_run: 'Наработка по режиму' };
export const READING_KIND_TEXT: Record<string, string> = {
  routine: 'Обычное показание',
  correction: 'Исправить ошибочное показание',
  reset: 'Зафиксировать сброс счётчика',
};
export const RESULT_TEXT: Record<string, string> = { ok: 'Сделано', issues: 'Есть замечания' };
export const TASK_STATUS_TEXT: Record<string, string> = { open: 'открыта', done: 'завершена' };

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

export const READ_TEXT = { unreadable: 'Ответ сервиса не распознан.', otherPlant: 'Данные другого завода.' } as const;

function list<T>(rows: unknown[], valid: (r: Record<string, unknown>) => boolean): T[] {
  if (!rows.every((r) => isObject(r) && valid(r))) throw new Error(READ_TEXT.unreadable);
  return rows as T[];
}

export async function readMachines(org: number): Promise<Machine[]> {
  const rows = list<Machine>(await apiList(withOrg('/api/equipment/?page_size=200', org)), (r) => isId(r.id) && r.organization === org && isId(r.site));
  return rows;
}

/** The machine read afresh; the caller checks its plant and rights. */
export async function readMachine(org: number, id: number): Promise<Record<string, unknown>> {
  const answer = await api(withOrg(`/api/equipment/${id}/`, org));
  if (!isObject(answer) || answer.id !== id) throw new Error(READ_TEXT.unreadable);
  return answer;
}

const byMachine = (equipment: number) => (r: Record<string, unknown>) => isId(r.id) && r.equipment === equipment;

export async function readCounters(org: number, equipment: number): Promise<Counter[]> {
  return list<Counter>(await apiList(withOrg(`/api/equipment-counters/?equipment=${equipment}&page_size=200`, org)), byMachine(equipment));
}

export async function readCounter(org: number, id: number): Promise<Counter> {
  const answer = await api(withOrg(`/api/equipment-counters/${id}/`, org));
  if (!isObject(answer) || answer.id !== id) throw new Error(READ_TEXT.unreadable);
  return answer as unknown as Counter;
}

export async function readReadings(org: number, counter: number): Promise<Reading[]> {
  return list<Reading>(await apiList(withOrg(`/api/equipment-counter-readings/?counter=${counter}&page_size=200`, org)), (r) => isId(r.id) && r.counter === counter);
}

export async function readRegimens(org: number, equipment: number): Promise<Regimen[]> {
  return list<Regimen>(await apiList(withOrg(`/api/maintenance-regimens/?equipment=${equipment}&page_size=200`, org)), byMachine(equipment));
}

export async function readFacts(org: number, equipment: number): Promise<MaintenanceFact[]> {
  return list<MaintenanceFact>(await apiList(withOrg(`/api/maintenance-events/?equipment=${equipment}&page_size=200`, org)), byMachine(equipment));
}

export async function readTasks(org: number, equipment: number): Promise<MaintenanceTask[]> {
  return list<MaintenanceTask>(await apiList(withOrg(`/api/maintenance-needs/?equipment=${equipment}&status=all&page_size=200`, org)), byMachine(equipment));
}

/** One record of a maintenance resource read afresh. */
export async function readRecord(org: number, resource: string, id: number): Promise<Record<string, unknown>> {
  const answer = await api(withOrg(`/api/${resource}/${id}/`, org));
  if (!isObject(answer) || answer.id !== id) throw new Error(READ_TEXT.unreadable);
  return answer;
}
