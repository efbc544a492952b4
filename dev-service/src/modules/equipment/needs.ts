import type { Db } from '../../db/database.ts';
import { latestReading, regimensDb, type RegimenDb } from './records.ts';

const DAY = 86_400_000;

/** Whether a regimen is due: its calendar days have passed since the baseline, or its counter ran its interval (less the threshold). */
export function isDue(db: Db, r: RegimenDb, now: number): boolean {
  if (r.calendar_days !== null && Date.parse(`${r.baseline_on}T00:00:00Z`) + r.calendar_days * DAY <= now) return true;
  if (r.counter_interval_c === null || r.counter_type === null || r.baseline_reading_id === null) return false;
  const base = db.prepare('SELECT counter_id, value_c FROM equipment_counter_readings WHERE id = ?').get(r.baseline_reading_id) as
    | { counter_id: number; value_c: number }
    | undefined;
  if (!base) return false;
  const latest = latestReading(db, base.counter_id);
  if (!latest) return false;
  return latest.value_c - base.value_c >= r.counter_interval_c - Math.max(0, r.counter_threshold_c ?? 0);
}

/** Opens a task for every due regimen of the machines that has none open. */
export function detectNeeds(db: Db, equipment: number[], now: number): void {
  const open = db.prepare("SELECT 1 FROM maintenance_needs WHERE regimen_id = ? AND status = 'open'");
  const insert = db.prepare("INSERT INTO maintenance_needs (equipment_id, regimen_id, status, detected_at) VALUES (?, ?, 'open', ?)");
  db.transaction(() => {
    for (const e of equipment) {
      for (const r of regimensDb(db, e)) {
        if (!open.get(r.id) && isDue(db, r, now)) insert.run(e, r.id, new Date(now).toISOString());
      }
    }
  })();
}
