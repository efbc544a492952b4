import type { Db } from '../../db/database.ts';
import { dayText, localParts } from '../planning/calendar.ts';

/** "YYYY-MM-DD" of an instant on the wall clock of a time zone. */
export function dayIn(ms: number, zone: string): string {
  const p = localParts(ms, zone);
  return dayText(p.y, p.m, p.d);
}

/** The organisation's time zone (UTC for an unknown organisation). */
export function organizationZone(db: Db, organization: number): string {
  return (db.prepare('SELECT timezone FROM organizations WHERE id = ?').get(organization) as { timezone: string } | undefined)?.timezone ?? 'UTC';
}

/** The organisation's calendar day at an instant: what "today" means to its people. */
export function organizationDay(db: Db, organization: number, ms: number): string {
  return dayIn(ms, organizationZone(db, organization));
}

/**
 * The zone a machine's people live by: its workshop's working calendar, else its plant's, else the
 * organisation's zone.
 */
export function machineZone(db: Db, equipment: number): string | null {
  const machine = db.prepare(`SELECT e.organization_id AS organization, c.workshop_id AS workshop, w.site_id AS site
      FROM equipment e JOIN work_centers c ON c.id = e.work_center_id JOIN workshops w ON w.id = c.workshop_id WHERE e.id = ?`)
    .get(equipment) as { organization: number; workshop: number; site: number } | undefined;
  if (!machine) return null;
  const calendar = db.prepare(`SELECT timezone FROM work_calendars
      WHERE organization_id = ? AND (workshop_id = ? OR (workshop_id IS NULL AND site_id = ?))
      ORDER BY workshop_id IS NULL, id LIMIT 1`).get(machine.organization, machine.workshop, machine.site) as { timezone: string } | undefined;
  return calendar?.timezone ?? organizationZone(db, machine.organization);
}
