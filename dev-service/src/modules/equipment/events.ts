import type { Db } from '../../db/database.ts';
import { notFound } from '../../http/errors.ts';
import { rejectCommand } from '../../http/receipts.ts';
import { dayIn, machineZone } from '../company/day.ts';
import { regimenOfMachine } from './regimens.ts';

export interface EventInput {
  equipment: number;
  regimen: number | null;
  done_on: string;
  result: 'ok' | 'issues';
  counter_reading: number | null;
  notes: string;
}

/**
 * Records a maintenance fact (never changed afterwards). An "ok" fact not from the future moves its regimen's
 * baseline forward; it closes the open task only when dated between the task's detection and today and, with a
 * reading, when that reading was registered no earlier than the detection. Dates are days of the machine's plant (its
 * working calendar's zone, else the organisation's): the shop's today, not the UTC one.
 */
export function recordEvent(db: Db, input: EventInput, user: number, now: number): number {
  const zone = machineZone(db, input.equipment) ?? 'UTC';
  const dayOf = (ms: number) => dayIn(ms, zone);
  const today = dayOf(now);
  const regimen = input.regimen === null ? null : regimenOfMachine(db, input.regimen, input.equipment);
  const reading =
    input.counter_reading === null
      ? null
      : (db
          .prepare(
            `SELECT g.id, g.created_at FROM equipment_counter_readings g JOIN equipment_counters c ON c.id = g.counter_id
              WHERE g.id = ? AND c.equipment_id = ?`,
          )
          .get(input.counter_reading, input.equipment) as { id: number; created_at: string } | undefined);
  if (input.counter_reading !== null && !reading) throw notFound('Показание не найдено.');
  if (input.done_on > today) {
    throw rejectCommand('Для текущей задачи укажите фактическую дату обслуживания не раньше её обнаружения и не из будущего.', 'future_date');
  }
  const id = Number(
    db.prepare(
      `INSERT INTO maintenance_events (equipment_id, regimen_id, done_on, result, counter_reading_id, notes, recorded_by, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(input.equipment, input.regimen, input.done_on, input.result, input.counter_reading, input.notes.trim(), user, new Date(now).toISOString())
      .lastInsertRowid,
  );
  if (!regimen || input.result !== 'ok') return id;
  if (input.done_on >= regimen.baseline_on) {
    db.prepare('UPDATE maintenance_regimens SET baseline_on = ?, baseline_reading_id = COALESCE(?, baseline_reading_id) WHERE id = ?').run(
      input.done_on,
      regimen.counter_interval_c !== null ? input.counter_reading : null,
      regimen.id,
    );
  }
  const need = db.prepare("SELECT id, detected_at FROM maintenance_needs WHERE regimen_id = ? AND status = 'open'").get(regimen.id) as
    | { id: number; detected_at: string }
    | undefined;
  if (need && input.done_on >= dayOf(Date.parse(need.detected_at)) && (!reading || reading.created_at >= need.detected_at)) {
    db.prepare("UPDATE maintenance_needs SET status = 'done', closed_at = ?, closed_by_event_id = ? WHERE id = ?").run(new Date(now).toISOString(), id, need.id);
  }
  return id;
}
