import type { Db } from '../../db/database.ts';
import { centsOrNull, formatCents } from './decimal.ts';

// The answers of the maintenance resources, one shape per resource, shared by lists, single reads and receipts.

export interface ReadingRow {
  id: number;
  counter: number;
  value: string;
  kind: string;
  source: string;
  reason: string;
  measured_at: string;
  recorded_by: number;
  command_key: string;
}

const READING = 'SELECT id, counter_id, value_c, kind, source, reason, measured_at, recorded_by, command_key FROM equipment_counter_readings';
type ReadingDb = Omit<ReadingRow, 'counter' | 'value'> & { counter_id: number; value_c: number };
const reading = (r: ReadingDb): ReadingRow => ({
  id: r.id, counter: r.counter_id, value: formatCents(r.value_c), kind: r.kind, source: r.source, reason: r.reason,
  measured_at: r.measured_at, recorded_by: r.recorded_by, command_key: r.command_key,
});

export function readingsOf(db: Db, counter: number): ReadingRow[] {
  return (db.prepare(`${READING} WHERE counter_id = ? ORDER BY id DESC`).all(counter) as ReadingDb[]).map(reading);
}

export function readingById(db: Db, id: number): ReadingRow | undefined {
  const r = db.prepare(`${READING} WHERE id = ?`).get(id) as ReadingDb | undefined;
  return r && reading(r);
}

/** The newest reading of a counter, with its value in hundredths. */
export function latestReading(db: Db, counter: number): { id: number; value_c: number; created_at: string } | undefined {
  return db.prepare('SELECT id, value_c, created_at FROM equipment_counter_readings WHERE counter_id = ? ORDER BY id DESC LIMIT 1').get(counter) as
    | { id: number; value_c: number; created_at: string }
    | undefined;
}

export interface CounterDb {
  id: number;
  equipment_id: number;
  counter_type: string;
  unit: string;
  initial_reading_c: number | null;
}

export function counterDb(db: Db, id: number): CounterDb | undefined {
  return db.prepare('SELECT id, equipment_id, counter_type, unit, initial_reading_c FROM equipment_counters WHERE id = ?').get(id) as CounterDb | undefined;
}

export function counterAnswer(db: Db, c: CounterDb, org: number, canRecord: boolean) {
  const latest = latestReading(db, c.id);
  return {
    id: c.id,
    organization: org,
    equipment: c.equipment_id,
    counter_type: c.counter_type,
    unit: c.unit,
    initial_reading: centsOrNull(c.initial_reading_c),
    latest_reading: latest ? { id: latest.id, value: formatCents(latest.value_c) } : null,
    can_record: canRecord,
  };
}

export function countersOf(db: Db, equipment: number): CounterDb[] {
  return db.prepare('SELECT id, equipment_id, counter_type, unit, initial_reading_c FROM equipment_counters WHERE equipment_id = ? ORDER BY id').all(equipment) as CounterDb[];
}

interface RegimenDb {
  id: number;
  equipment_id: number;
  name: string;
  calendar_days: number | null;
  counter_type: string | null;
  counter_interval_c: number | null;
  counter_threshold_c: number | null;
  baseline_reading_id: number | null;
  baseline_on: string;
}

const REGIMEN = `SELECT id, equipment_id, name, calendar_days, counter_type, counter_interval_c, counter_threshold_c, baseline_reading_id, baseline_on
                   FROM maintenance_regimens`;

export function regimenDb(db: Db, id: number): RegimenDb | undefined {
  return db.prepare(`${REGIMEN} WHERE id = ?`).get(id) as RegimenDb | undefined;
}

export function regimensDb(db: Db, equipment: number): RegimenDb[] {
  return db.prepare(`${REGIMEN} WHERE equipment_id = ? ORDER BY id`).all(equipment) as RegimenDb[];
}

export function regimenAnswer(r: RegimenDb, org: number) {
  return {
    id: r.id,
    organization: org,
    equipment: r.equipment_id,
    name: r.name,
    calendar_days: r.calendar_days,
    counter_type: r.counter_type,
    counter_interval: centsOrNull(r.counter_interval_c),
    counter_threshold: centsOrNull(r.counter_threshold_c),
    baseline_reading: r.baseline_reading_id,
    baseline_on: r.baseline_on,
  };
}
export type RegimenAnswer = ReturnType<typeof regimenAnswer>;
export type { RegimenDb };

const EVENT = 'SELECT id, equipment_id, regimen_id, done_on, result, counter_reading_id, notes, recorded_by, created_at FROM maintenance_events';
interface EventDb {
  id: number;
  equipment_id: number;
  regimen_id: number | null;
  done_on: string;
  result: string;
  counter_reading_id: number | null;
  notes: string;
  recorded_by: number;
  created_at: string;
}
const event = (e: EventDb, org: number) => ({
  id: e.id, organization: org, equipment: e.equipment_id, regimen: e.regimen_id, done_on: e.done_on, result: e.result,
  counter_reading: e.counter_reading_id, notes: e.notes, recorded_by: e.recorded_by, created_at: e.created_at,
});

export function eventById(db: Db, id: number, org: number) {
  const e = db.prepare(`${EVENT} WHERE id = ?`).get(id) as EventDb | undefined;
  return e && event(e, org);
}

export function eventsOf(db: Db, equipment: number, org: number) {
  return (db.prepare(`${EVENT} WHERE equipment_id = ? ORDER BY done_on DESC, id DESC`).all(equipment) as EventDb[]).map((e) => event(e, org));
}

export interface NeedRow {
  id: number;
  organization: number;
  equipment: number;
  equipment_name: string;
  regimen: number;
  regimen_name: string;
  status: 'open' | 'done';
  detected_at: string;
  closed_at: string | null;
  closed_by_event: number | null;
}

export const NEED_SELECT = `
  SELECT n.id, e.organization_id AS organization, n.equipment_id AS equipment, e.name AS equipment_name, n.regimen_id AS regimen,
         r.name AS regimen_name, n.status, n.detected_at, n.closed_at, n.closed_by_event_id AS closed_by_event
    FROM maintenance_needs n JOIN equipment e ON e.id = n.equipment_id JOIN maintenance_regimens r ON r.id = n.regimen_id`;
