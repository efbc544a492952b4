import { badRequest } from '../../http/errors.ts';
import { paged } from '../../http/paging.ts';
import type { App } from '../../http/server.ts';
import { organizationOf } from '../../routes/scope.ts';
import { centsOrNull } from './decimal.ts';
import { detectNeeds } from './needs.ts';
import { NEED_SELECT, type NeedRow } from './records.ts';

const DAY = 86_400_000;

/** The machines of the organisation where the user is the designated maintainer or mechanic. */
function designated(app: App, user: number, org: number): number[] {
  return (
    app.db
      .prepare('SELECT DISTINCT e.id FROM equipment e JOIN equipment_people p ON p.equipment_id = e.id WHERE p.user_id = ? AND e.organization_id = ? ORDER BY e.id')
      .all(user, org) as { id: number }[]
  ).map((r) => r.id);
}

export function registerPersonal(app: App): void {
  const db = app.db;

  app.route('GET', '/api/me/maintenance-needs/', (ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    const status = ctx.url.searchParams.get('status') ?? 'open';
    if (status !== 'open' && status !== 'all') throw badRequest('Параметр status: "open" или "all".');
    const machines = designated(app, user.id, org);
    detectNeeds(db, machines, app.now());
    const rows = machines.length === 0 ? [] : (db
      .prepare(`${NEED_SELECT} WHERE n.equipment_id IN (${machines.map(() => '?').join(',')}) AND (? = 'all' OR n.status = 'open')
                ORDER BY n.status DESC, n.detected_at DESC, n.id DESC`)
      .all(...machines, status) as NeedRow[]);
    const page = paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit));
    return { body: { organization: org, scope: 'current_designated_maintenance', ...page } };
  });

  app.route('GET', '/api/me/maintenance-schedule/', (ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    const machines = designated(app, user.id, org);
    const rows = machines.length === 0 ? [] : (db
      .prepare(
        `SELECT r.id, e.organization_id AS organization, e.id AS equipment, e.name AS equipment_name, r.name AS regimen_name,
                r.calendar_days, r.counter_type, r.counter_interval_c, r.baseline_on
           FROM maintenance_regimens r JOIN equipment e ON e.id = r.equipment_id
          WHERE e.id IN (${machines.map(() => '?').join(',')}) ORDER BY e.name, r.name, r.id`,
      )
      .all(...machines) as { id: number; organization: number; equipment: number; equipment_name: string; regimen_name: string;
        calendar_days: number | null; counter_type: string | null; counter_interval_c: number | null; baseline_on: string }[]).map((r) => ({
      id: r.id,
      organization: r.organization,
      equipment: r.equipment,
      equipment_name: r.equipment_name,
      regimen_name: r.regimen_name,
      calendar_days: r.calendar_days,
      counter_type: r.counter_type,
      counter_interval: centsOrNull(r.counter_interval_c),
      baseline_on: r.baseline_on,
      next_due_on: r.calendar_days === null ? null : new Date(Date.parse(`${r.baseline_on}T00:00:00Z`) + r.calendar_days * DAY).toISOString().slice(0, 10),
    }));
    const page = paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit));
    return { body: { organization: org, scope: 'current_designated_schedule', ...page } };
  });
}
