import { badRequest, forbidden, notFound } from '../../http/errors.ts';
import type { App, Ctx } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { parse } from '../materials/inputs.ts';
import { ordersAccess, requireAct, requireOrderInScope, type OrdersAccess } from './access.ts';
import { assignInput, blockInput, createInput, emptyInput, quantityInput } from './inputs.ts';
import { createOrder } from './create.ts';
import { trackingDocument } from './tracking.ts';
import { quantityFactCommand } from './facts.ts';
import { applyKeyedCommand } from '../../http/receipts.ts';
import { kanban, orderCardJson, orderRow, stepById, type StepRow } from './read.ts';
import { assign, block, complete, start } from './steps.ts';

export function stepInScope(ctx: Ctx, access: OrdersAccess): StepRow {
  const id = parseId(ctx.params[0]);
  if (id === null) throw badRequest('Неверный номер шага.');
  const db = ctx.app.db;
  const step = stepById(db, id);
  if (!step) throw notFound('Шаг заказа не найден.');
  const order = db.prepare('SELECT organization_id, site_id FROM production_orders WHERE id = ?').get(step.order_id) as
    { organization_id: number; site_id: number };
  if (order.organization_id !== access.organization) throw notFound('Шаг заказа не найден.');
  requireOrderInScope(access, order);
  return step;
}

export function registerOrders(app: App): void {
  const db = app.db;

  app.route('GET', '/api/orders/kanban/', (ctx) => {
    const access = ordersAccess(ctx);
    return { body: kanban(db, access.organization, access.site) };
  });

  app.route('POST', '/api/orders/', (ctx) => {
    const body = ctx.body as Record<string, unknown> | undefined;
    // The organisation may come in the body alone; the query wins and both must agree.
    if (!ctx.url.searchParams.has('organization') && body && typeof body.organization === 'number') {
      ctx.url.searchParams.set('organization', String(body.organization));
    }
    const access = ordersAccess(ctx);
    const input = parse(createInput, body);
    const id = createOrder(db, access, input, new Date(app.now()).toISOString());
    return { status: 201, body: orderCardJson(db, orderRow(db, access.organization, id), access.site) };
  });

  app.route('GET', /^\/api\/orders\/(\d+)\/$/, (ctx) => {
    const access = ordersAccess(ctx);
    const id = parseId(ctx.params[0]);
    if (id === null) throw badRequest('Неверный номер заказа.');
    const row = orderRow(db, access.organization, id);
    requireOrderInScope(access, row);
    return { body: orderCardJson(db, row, access.site) };
  });

  app.route('GET', /^\/api\/orders\/(\d+)\/tracking\/$/, (ctx) => {
    const access = ordersAccess(ctx);
    if (!access.wide) throw forbidden('Заказное представление требует полномочий на всё предприятие.');
    const id = parseId(ctx.params[0]);
    if (id === null) throw badRequest('Неверный номер заказа.');
    const row = orderRow(db, access.organization, id);
    requireOrderInScope(access, row);
    return { body: trackingDocument(db, row, new Date(app.now()).toISOString()) };
  });

  app.route('GET', '/api/employees/assignable/', (ctx) => {
    const access = ordersAccess(ctx);
    if (!access.manage) throw forbidden('Назначать исполнителей может только руководитель производства.');
    const center = parseId(ctx.url.searchParams.get('work_center'));
    if (center === null) throw badRequest('Параметр work_center: ожидается номер участка.');
    const place = db.prepare(`SELECT c.workshop_id, w.site_id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id
      JOIN sites s ON s.id = w.site_id WHERE c.id = ? AND s.organization_id = ?`).get(center, access.organization) as
      { workshop_id: number; site_id: number } | undefined;
    if (!place) throw notFound('Участок не найден.');
    if (access.site !== null && place.site_id !== access.site) throw forbidden('Участок другого завода.');
    const people = db.prepare(`SELECT e.id, e.full_name, e.position, e.personnel_number, sh.name AS shift_name
        FROM employees e LEFT JOIN employee_shifts sh ON sh.employee_id = e.id
       WHERE e.organization_id = ? AND e.workshop_id = ? ORDER BY e.full_name, e.id`).all(access.organization, place.workshop_id) as
      { id: number; full_name: string; position: string; personnel_number: string; shift_name: string | null }[];
    return { body: people.map((p) => ({ ...p, has_shift: p.shift_name !== null })) };
  });

  const command = (name: string, act: (ctx: Ctx, access: OrdersAccess, step: StepRow) => void, managers = false) =>
    app.route('POST', new RegExp(`^/api/order-steps/(\\d+)/${name}/$`), (ctx) => {
      const access = ordersAccess(ctx);
      if (managers && !access.manage) throw forbidden('Назначать исполнителей может только руководитель производства.');
      requireAct(access);
      const step = stepInScope(ctx, access);
      act(ctx, access, step);
      const row = orderRow(db, access.organization, step.order_id);
      return { body: orderCardJson(db, row, access.site) };
    });
  command('assign', (ctx, _a, step) => assign(db, step, parse(assignInput, ctx.body)), true);
  command('start', (ctx, _a, step) => {
    parse(emptyInput, ctx.body);
    start(db, step, app.now());
  });
  command('complete', (ctx, _a, step) => {
    parse(emptyInput, ctx.body);
    complete(db, step, app.now());
  });
  command('block', (ctx, _a, step) => block(db, step, parse(blockInput, ctx.body)?.title));

  // A quantity fact applies once per key: a repeat answers the first result, the key with another
  // body is refused, and a refusal before applying leaves the key free.
  app.route('POST', /^\/api\/order-steps\/(\d+)\/quantity\/$/, (ctx) => {
    const access = ordersAccess(ctx);
    requireAct(access);
    const step = stepInScope(ctx, access);
    const input = parse(quantityInput, ctx.body);
    return applyKeyedCommand(ctx, quantityFactCommand(db, app.now, {
      user: access.user, organization: access.organization, manage: access.manage, step, input, body: ctx.body,
    }));
  });
}
