import type { Db } from '../../db/database.ts';
import { notFound } from '../../http/errors.ts';
import { rejectCommand } from '../../http/receipts.ts';
import { regimenDb, type RegimenDb } from './records.ts';

export interface RegimenInput {
  equipment: number;
  name: string;
  calendar_days: number | null;
  counter_type: string | null;
  counter_interval: number | null;
  counter_threshold: number | null;
  baseline_reading: number | null;
}

/** The regimen rules: an interval is required; a counter interval needs a motor-hour counter and a registered baseline reading of it. */
function checkRegimen(db: Db, r: RegimenInput): void {
  if (r.calendar_days === null && r.counter_interval === null) {
    throw rejectCommand('Укажите интервал в днях или по счётчику.', 'interval_required');
  }
  if (r.counter_interval === null) return;
  const counter = db
    .prepare("SELECT id FROM equipment_counters WHERE equipment_id = ? AND counter_type = 'motor_hours' ORDER BY id LIMIT 1")
    .get(r.equipment) as { id: number } | undefined;
  if (r.counter_type !== 'motor_hours' || !counter) {
    throw rejectCommand('Наличие счётчика моточасов не подтверждено. Регламент не отправлен.', 'motor_hours_counter_required');
  }
  if (r.baseline_reading === null) throw rejectCommand('Укажите подтверждённое начальное показание отсчёта.', 'baseline_required');
  const base = db
    .prepare(
      `SELECT 1 FROM equipment_counter_readings g JOIN equipment_counters c ON c.id = g.counter_id
        WHERE g.id = ? AND c.equipment_id = ? AND c.counter_type = 'motor_hours'`,
    )
    .get(r.baseline_reading, r.equipment);
  if (!base) throw rejectCommand('Укажите подтверждённое начальное показание отсчёта.', 'baseline_required');
}

export function createRegimen(db: Db, input: RegimenInput, today: string, now: string): RegimenDb {
  checkRegimen(db, input);
  const id = Number(
    db.prepare(
      `INSERT INTO maintenance_regimens (equipment_id, name, calendar_days, counter_type, counter_interval_c, counter_threshold_c,
         baseline_reading_id, baseline_on, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(input.equipment, input.name, input.calendar_days, input.counter_type, input.counter_interval, input.counter_threshold,
      input.baseline_reading, today, now).lastInsertRowid,
  );
  return regimenDb(db, id)!;
}

export function updateRegimen(db: Db, current: RegimenDb, change: Partial<RegimenInput>): RegimenDb {
  if (change.equipment !== undefined && change.equipment !== current.equipment_id) {
    throw rejectCommand('Регламент нельзя перенести на другой станок.', 'equipment_fixed');
  }
  const pick = <K extends keyof RegimenInput>(k: K, was: RegimenInput[K]): RegimenInput[K] => (change[k] === undefined ? was : (change[k] as RegimenInput[K]));
  const next: RegimenInput = {
    equipment: current.equipment_id,
    name: pick('name', current.name),
    calendar_days: pick('calendar_days', current.calendar_days),
    counter_type: pick('counter_type', current.counter_type),
    counter_interval: pick('counter_interval', current.counter_interval_c),
    counter_threshold: pick('counter_threshold', current.counter_threshold_c),
    baseline_reading: pick('baseline_reading', current.baseline_reading_id),
  };
  checkRegimen(db, next);
  db.prepare(
    `UPDATE maintenance_regimens SET name = ?, calendar_days = ?, counter_type = ?, counter_interval_c = ?, counter_threshold_c = ?,
       baseline_reading_id = ? WHERE id = ?`,
  ).run(next.name, next.calendar_days, next.counter_type, next.counter_interval, next.counter_threshold, next.baseline_reading, current.id);
  return regimenDb(db, current.id)!;
}

export function regimenOfMachine(db: Db, id: number, equipment: number): RegimenDb {
  const r = regimenDb(db, id);
  if (!r || r.equipment_id !== equipment) throw notFound('Регламент не найден.');
  return r;
}
