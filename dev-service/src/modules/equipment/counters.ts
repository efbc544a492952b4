import type { Db } from '../../db/database.ts';
import { notFound } from '../../http/errors.ts';
import { rejectCommand } from '../../http/receipts.ts';
import { counterDb, latestReading, readingById, type CounterDb, type ReadingRow } from './records.ts';

export interface CounterInput {
  equipment: number;
  counter_type: string;
  unit: string;
  initial_reading: number | null;
}

/** A new counter; its initial reading, when given, is its first reading under the command's key. */
export function createCounter(db: Db, input: CounterInput, user: number, key: string, now: string): CounterDb {
  const id = Number(
    db.prepare('INSERT INTO equipment_counters (equipment_id, counter_type, unit, initial_reading_c, created_at) VALUES (?, ?, ?, ?, ?)')
      .run(input.equipment, input.counter_type, input.unit, input.initial_reading, now).lastInsertRowid,
  );
  if (input.initial_reading !== null) {
    db.prepare(
      `INSERT INTO equipment_counter_readings (counter_id, value_c, kind, source, reason, measured_at, recorded_by, command_key, created_at)
       VALUES (?, ?, 'routine', 'initial', '', ?, ?, ?, ?)`,
    ).run(id, input.initial_reading, now, user, key, now);
  }
  return counterDb(db, id)!;
}

/** Only the unit changes freely; type and initial reading are fixed once readings exist, the machine never. */
export function updateCounter(db: Db, current: CounterDb, change: Partial<CounterInput>): CounterDb {
  if (change.equipment !== undefined && change.equipment !== current.equipment_id) {
    throw rejectCommand('Счётчик нельзя перенести на другой станок.', 'equipment_fixed');
  }
  const hasReadings = latestReading(db, current.id) !== undefined;
  const typeChanged = change.counter_type !== undefined && change.counter_type !== current.counter_type;
  const initialChanged = change.initial_reading !== undefined && change.initial_reading !== current.initial_reading_c;
  if (hasReadings && (typeChanged || initialChanged)) {
    throw rejectCommand('Тип счётчика и начальное показание не меняются после записи показаний.', 'counter_has_readings');
  }
  db.prepare('UPDATE equipment_counters SET counter_type = ?, unit = ?, initial_reading_c = ? WHERE id = ?').run(
    change.counter_type ?? current.counter_type,
    change.unit ?? current.unit,
    change.initial_reading === undefined ? current.initial_reading_c : change.initial_reading,
    current.id,
  );
  return counterDb(db, current.id)!;
}

export interface ReadingInput {
  value: number;
  kind: 'routine' | 'correction' | 'reset';
  source: string;
  reason: string;
  measured_at: string;
  command_key: string;
  expected_latest_reading: number | null;
}

/**
 * A reading of a counter. Refused when the latest reading is no longer the one the user saw, when a routine
 * reading is below the latest, or when a correction or reset comes without a reason.
 */
export function recordReading(db: Db, counter: CounterDb, input: ReadingInput, user: number, now: string): ReadingRow {
  const latest = latestReading(db, counter.id);
  if ((latest?.id ?? null) !== input.expected_latest_reading) {
    throw rejectCommand('Последнее показание счётчика изменилось. Обновите карточку и введите показание снова.', 'stale_latest_reading');
  }
  const reason = input.reason.trim();
  if (input.kind !== 'routine' && reason === '') throw rejectCommand('Для исправления или сброса укажите причину.', 'reason_required');
  if (input.kind === 'routine' && latest && input.value < latest.value_c) {
    throw rejectCommand('Обычное показание не может быть меньше последнего.', 'below_latest');
  }
  const id = Number(
    db.prepare(
      `INSERT INTO equipment_counter_readings (counter_id, value_c, kind, source, reason, measured_at, recorded_by, command_key, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(counter.id, input.value, input.kind, input.source, reason, new Date(input.measured_at).toISOString(), user, input.command_key, now).lastInsertRowid,
  );
  return readingById(db, id)!;
}

export function counterOfMachine(db: Db, id: number, equipment: number): CounterDb {
  const c = counterDb(db, id);
  if (!c || c.equipment_id !== equipment) throw notFound('Счётчик не найден.');
  return c;
}
