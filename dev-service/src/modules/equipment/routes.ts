import { badRequest, notFound } from '../../http/errors.ts';
import { paged } from '../../http/paging.ts';
import type { App, Ctx } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { organizationOf, siteOf } from '../../routes/scope.ts';
import { accessOf, MACHINE_SELECT, machineAnswer, machineOf, maintenanceRights, requireRead, type Machine } from './access.ts';
import { detectNeeds } from './needs.ts';
import { counterAnswer, counterDb, countersOf, eventById, eventsOf, NEED_SELECT, readingsOf, regimenAnswer, regimenDb, regimensDb, type NeedRow } from './records.ts';
import { registerPersonal } from './personal.ts';
import { registerTools } from './tools.ts';
import { registerWrites } from './writes.ts';

const pageOf = <T>(ctx: Ctx, rows: T[]) => paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit));

function idParam(ctx: Ctx, name: string): number {
  const values = ctx.url.searchParams.getAll(name);
  const id = values.length === 1 ? parseId(values[0]) : null;
  if (id === null) throw badRequest(`Параметр ${name}: ожидается один положительный номер.`);
  return id;
}

const one = (base: string) => new RegExp(`^/api/${base}/([1-9][0-9]{0,15})/$`);

export function registerEquipment(app: App): void {
  const db = app.db;
  /** The machine named by the query (or a record's machine), readable for maintenance. */
  const readable = (ctx: Ctx, equipment?: number) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    const a = machineOf(db, user.id, org, equipment ?? idParam(ctx, 'equipment'));
    requireRead(a);
    return { user: user.id, org, a };
  };

  app.route('GET', '/api/equipment/', (ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    const site = siteOf(ctx, org);
    const rights = maintenanceRights(db, user.id, org);
    const rows = db
      .prepare(`${MACHINE_SELECT} WHERE e.organization_id = ? AND (? IS NULL OR s.id = ?) ORDER BY s.id, w.name, e.name, e.id`)
      .all(org, site, site) as Machine[];
    return { body: pageOf(ctx, rows.map((m) => machineAnswer(accessOf(db, rights, user.id, m)))) };
  });

  app.route('GET', one('equipment'), (ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    return { body: machineAnswer(machineOf(db, user.id, org, Number(ctx.params[0]))) };
  });

  app.route('GET', '/api/equipment-people/', (ctx) => {
    const { a } = readable(ctx);
    const rows = db
      .prepare(
        `SELECT p.id, p.equipment_id AS equipment, p.user_id AS user, u.display_name, p.role
           FROM equipment_people p JOIN users u ON u.id = p.user_id WHERE p.equipment_id = ? ORDER BY p.role, u.display_name`,
      )
      .all(a.machine.id);
    return { body: pageOf(ctx, rows) };
  });

  app.route('GET', '/api/equipment-counters/', (ctx) => {
    const { org, a } = readable(ctx);
    return { body: pageOf(ctx, countersOf(db, a.machine.id).map((c) => counterAnswer(db, c, org, a.canRecord))) };
  });

  app.route('GET', one('equipment-counters'), (ctx) => {
    const c = counterDb(db, Number(ctx.params[0]));
    if (!c) throw notFound('Счётчик не найден.');
    const { org, a } = readable(ctx, c.equipment_id);
    return { body: counterAnswer(db, c, org, a.canRecord) };
  });

  app.route('GET', '/api/equipment-counter-readings/', (ctx) => {
    const c = counterDb(db, idParam(ctx, 'counter'));
    if (!c) throw notFound('Счётчик не найден.');
    readable(ctx, c.equipment_id);
    return { body: pageOf(ctx, readingsOf(db, c.id)) };
  });

  app.route('GET', '/api/maintenance-regimens/', (ctx) => {
    const { org, a } = readable(ctx);
    return { body: pageOf(ctx, regimensDb(db, a.machine.id).map((r) => regimenAnswer(r, org))) };
  });

  app.route('GET', one('maintenance-regimens'), (ctx) => {
    const r = regimenDb(db, Number(ctx.params[0]));
    if (!r) throw notFound('Регламент не найден.');
    const { org } = readable(ctx, r.equipment_id);
    return { body: regimenAnswer(r, org) };
  });

  app.route('GET', '/api/maintenance-events/', (ctx) => {
    const { org, a } = readable(ctx);
    return { body: pageOf(ctx, eventsOf(db, a.machine.id, org)) };
  });

  app.route('GET', one('maintenance-events'), (ctx) => {
    const row = db.prepare('SELECT equipment_id FROM maintenance_events WHERE id = ?').get(Number(ctx.params[0])) as { equipment_id: number } | undefined;
    if (!row) throw notFound('Факт обслуживания не найден.');
    const { org } = readable(ctx, row.equipment_id);
    return { body: eventById(db, Number(ctx.params[0]), org) };
  });

  app.route('GET', '/api/maintenance-needs/', (ctx) => {
    const { a } = readable(ctx);
    const status = ctx.url.searchParams.get('status') ?? 'open';
    if (status !== 'open' && status !== 'all') throw badRequest('Параметр status: "open" или "all".');
    detectNeeds(db, [a.machine.id], app.now());
    const rows = db
      .prepare(`${NEED_SELECT} WHERE n.equipment_id = ? AND (? = 'all' OR n.status = 'open') ORDER BY n.detected_at DESC, n.id DESC`)
      .all(a.machine.id, status) as NeedRow[];
    return { body: pageOf(ctx, rows) };
  });

  registerWrites(app);
  registerPersonal(app);
  registerTools(app);
}
