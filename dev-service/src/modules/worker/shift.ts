// Whether the member may take new work now: the personal shift when there is one, else the working
// window of the plant's calendar (a workshop calendar wins); without either the state is unknown.

import type { Db } from '../../db/database.ts';
import { localParts } from '../planning/calendar.ts';
import type { Employee } from './access.ts';

export type ShiftState = 'in_shift' | 'in_factory_window' | 'outside_shift_started_only' | 'outside_factory_started_only' | 'availability_unknown_started_only';

/** Whether a local minute of the day lies in a window; a window ending before it starts runs past midnight. */
export function inWindow(minute: number, start: number, end: number): boolean {
  return start < end ? minute >= start && minute < end : minute >= start || minute < end;
}

const ISO_WEEKDAY = (y: number, m: number, d: number) => ((new Date(Date.UTC(y, m - 1, d)).getUTCDay() + 6) % 7) + 1;

export function shiftStateOf(db: Db, organization: number, employee: Employee, now: number): ShiftState {
  const tz = (db.prepare('SELECT timezone FROM organizations WHERE id = ?').get(organization) as { timezone: string }).timezone;
  const shift = db.prepare('SELECT start_min, end_min FROM employee_shifts WHERE employee_id = ?').get(employee.id) as
    { start_min: number; end_min: number } | undefined;
  if (shift) {
    const local = localParts(now, tz);
    return inWindow(local.minutes, shift.start_min, shift.end_min % 1440) ? 'in_shift' : 'outside_shift_started_only';
  }
  const calendar = db.prepare(`SELECT id, timezone, weekdays, shift_start_min, shift_end_min FROM work_calendars
      WHERE organization_id = ? AND (workshop_id = ? OR (workshop_id IS NULL AND site_id = ?))
      ORDER BY workshop_id IS NULL, id LIMIT 1`).get(organization, employee.workshop_id, employee.site_id) as
    { id: number; timezone: string; weekdays: string; shift_start_min: number; shift_end_min: number } | undefined;
  if (!calendar) return 'availability_unknown_started_only';
  let local: ReturnType<typeof localParts>;
  try {
    local = localParts(now, calendar.timezone);
  } catch {
    return 'availability_unknown_started_only';
  }
  const day = `${local.y}-${String(local.m).padStart(2, '0')}-${String(local.d).padStart(2, '0')}`;
  const exception = db.prepare('SELECT is_working FROM calendar_exceptions WHERE calendar_id = ? AND day = ?').get(calendar.id, day) as
    { is_working: number } | undefined;
  const working = exception ? exception.is_working === 1 : calendar.weekdays.includes(String(ISO_WEEKDAY(local.y, local.m, local.d)));
  return working && inWindow(local.minutes, calendar.shift_start_min, calendar.shift_end_min % 1440) ? 'in_factory_window' : 'outside_factory_started_only';
}

export const STARTED_ONLY: ShiftState[] = ['outside_shift_started_only', 'outside_factory_started_only', 'availability_unknown_started_only'];
