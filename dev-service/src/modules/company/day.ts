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
