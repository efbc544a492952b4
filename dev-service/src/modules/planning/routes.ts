import { HttpError, badRequest, forbidden } from '../../http/errors.ts';
import type { App, Ctx } from '../../http/server.ts';
import { parseId, requireObject } from '../../http/validate.ts';
import { paged } from '../../http/paging.ts';
import { stockScope } from '../materials/access.ts';
import { ordersAccess as floorAccess } from '../orders/access.ts';
import { mayManage, mayPublish, mayRead, planningAccess, type PlanningAccess } from './access.ts';
import { amendmentOfDraft, checkDraftEditable } from './amendments.ts';
import { registerAmendments } from './amendmentRoutes.ts';
import { registerStockReservations } from './stockReservations.ts';
import { cardsOf } from './cards.ts';
import { resourcePressure } from './pressure.ts';
import {
  assignRoute, confirmDemand, orderCount, orderJson, orderListJson, ordersJson, orderPage, orderRow, orderRows, parametersRevision, readParameters, releaseToWork, writeParameters,
} from './orders.ts';
import {
  addOrders, calculate, clearPins, createPlan, gantt, machinesOf, overrideMachine, pinOperation, planJson, planRow, publish,
  readMode, readNewPlan, readOrderIds, recompute, removeOrders, simulate, type PlanRow,
} from './rules.ts';

/**
 * Stock readers, or else readers of the shop floor: organisation-wide ones for the whole list, and a
 * plant's readers for the plant they name (the board's status filter and the plant's tracking list).
 */
function listScope(ctx: Ctx): { organization: number; site: number | null } {
  try {
    return stockScope(ctx);
  } catch (err) {
    if (!(err instanceof HttpError) || err.status !== 403) throw err;
    const floor = floorAccess(ctx);
    return { organization: floor.organization, site: floor.site };
  }
}

const PLAN = (tail = '') => new RegExp(`^/api/plans/(\\d+)/${tail}$`);

function readablePlan(ctx: Ctx, access: PlanningAccess): PlanRow {
  const id = parseId(ctx.params[0]);
  if (id === null) throw badRequest('Неверный номер плана.');
  const plan = planRow(ctx.app.db, access.organization, id);
  if (!mayRead(access, plan.site_id)) {
    throw forbidden(plan.site_id === null ? 'Общий план доступен только пользователям с полномочиями на всё предприятие.' : 'План другого завода.');
  }
  return plan;
}

function managedPlan(ctx: Ctx, access: PlanningAccess): PlanRow {
  const plan = readablePlan(ctx, access);
  if (!mayManage(access, plan.site_id)) throw forbidden('Нет права управлять этим планом.');
  checkDraftEditable(ctx.app.db, access, plan);
  return plan;
}

function ordersAccess(ctx: Ctx) {
  const access = planningAccess(ctx);
  if (access.scope !== 'organization' || !access.manageOrders) throw forbidden('Нет права изменять заказы.');
  const id = parseId(ctx.params[0]);
  if (id === null) throw badRequest('Неверный номер заказа.');
  return { access, order: orderRow(ctx.app.db, access.organization, id) };
}

export function registerPlanning(app: App): void {
  const db = app.db;
  const now = () => app.now();

  app.route('GET', '/api/plans/', (ctx) => {
    const access = planningAccess(ctx);
    // Working copies of plant changes are opened by their link, not listed with the plans.
    const rows = (db.prepare(`SELECT * FROM production_plans p WHERE organization_id = ?
        AND NOT EXISTS (SELECT 1 FROM plan_site_amendments a WHERE a.draft_plan_id = p.id) ORDER BY id`).all(access.organization) as PlanRow[])
      .filter((p) => mayRead(access, p.site_id));
    return { body: rows.map((p) => planJson(db, p)) };
  });

  app.route('POST', '/api/plans/', (ctx) => {
    const access = planningAccess(ctx);
    const body = requireObject(ctx.body);
    const fields = readNewPlan(body);
    let site: number | null = null;
    if (body.site !== undefined && body.site !== null) {
      if (typeof body.site !== 'number' || !Number.isSafeInteger(body.site) || body.site <= 0) {
        throw badRequest('Поле «site»: ожидается номер завода.', { field: 'site' });
      }
      site = body.site;
      if (!db.prepare('SELECT 1 FROM sites WHERE id = ? AND organization_id = ?').get(site, access.organization)) {
        throw badRequest('Завод не относится к предприятию.', { field: 'site' });
      }
    }
    if (access.scope === 'site' && site !== access.site) throw forbidden('План завода создаётся только для выбранного завода.');
    if (!mayManage(access, site)) throw forbidden('Нет права создавать планы этого завода.');
    const plan = createPlan(db, access.organization, { ...fields, site }, new Date(now()).toISOString());
    return { status: 201, body: planJson(db, plan) };
  });

  app.route('GET', '/api/plans/site-context/', (ctx) => {
    const access = planningAccess(ctx);
    const resource = ctx.url.searchParams.get('resource');
    if (access.site === null && access.scope === 'organization' && resource === 'equipment') {
      // The organisation planner's machine list: every plant's machines with the plan's own fields.
      const siteOf = db.prepare('SELECT w.site_id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE c.id = ?');
      return {
        body: machinesOf(db, access.organization).map((m) => ({
          id: m.id, organization: access.organization, site: (siteOf.get(m.workCenterId) as { site_id: number }).site_id, code: m.code,
          name: m.name, machine_kind: m.kind, work_center: m.workCenterId, status: m.status, is_active: m.isActive,
        })),
      };
    }
    if (access.site === null) throw badRequest('Укажите завод: параметр site.');
    const site = access.site;
    const org = access.organization;
    const canManage = mayManage(access, site);
    switch (resource) {
      case 'orders': {
        const only = ctx.url.searchParams.get('order');
        const id = only === null ? null : parseId(only);
        if (only !== null && id === null) throw badRequest('Параметр order: ожидается номер заказа.');
        const rows = orderRows(db, org, site, id === null ? undefined : [id]);
        return { body: ordersJson(db, rows, { canManage }) };
      }
      case 'tech_cards':
        // Cards usable at the plant: its own and the organisation's; each row answers for the plant asked.
        return { body: cardsOf(db, org, site).map((c) => ({ ...c, card_site: c.site, site })) };
      case 'equipment':
        return {
          body: machinesOf(db, org).flatMap((m) => {
            const s = db.prepare('SELECT w.site_id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE c.id = ?').get(m.workCenterId) as { site_id: number };
            return s.site_id === site
              ? [{ id: m.id, organization: org, site, code: m.code, name: m.name, machine_kind: m.kind, work_center: m.workCenterId, status: m.status, is_active: m.isActive }]
              : [];
          }),
        };
      case 'products':
        return {
          body: db.prepare(`SELECT DISTINCT i.id, i.organization_id AS organization, ? AS site, i.code, i.name, i.unit FROM items i
              JOIN production_orders o ON o.item_id = i.id WHERE o.organization_id = ? AND o.site_id = ? ORDER BY i.id`).all(site, org, site),
        };
      case 'work_centers':
        return {
          body: db.prepare(`SELECT c.id, ? AS organization, w.site_id AS site, s.name AS site_name, c.workshop_id AS workshop, w.name AS workshop_name,
              c.code, c.name, c.kind FROM work_centers c JOIN workshops w ON w.id = c.workshop_id JOIN sites s ON s.id = w.site_id
              WHERE w.site_id = ? ORDER BY c.id`).all(org, site),
        };
      case 'sites':
        return { body: db.prepare('SELECT id, organization_id AS organization, id AS site, name, code FROM sites WHERE id = ?').all(site) };
      default:
        throw badRequest('Параметр resource: ожидается orders, tech_cards, equipment, products, work_centers или sites.');
    }
  });

  app.route('GET', '/api/mixed-timeline/', (ctx) => {
    const access = planningAccess(ctx);
    const id = parseId(ctx.url.searchParams.get('plan'));
    if (id === null) throw badRequest('Параметр plan: ожидается номер плана.');
    const plan = planRow(db, access.organization, id);
    if (!mayRead(access, plan.site_id)) throw forbidden('План другого завода.');
    const rows = (db.prepare('SELECT * FROM plan_manual_works WHERE plan_id = ? ORDER BY start_at, id').all(plan.id) as Record<string, unknown>[])
      .map((w) => ({
        kind: 'manual_work', id: w.id, name: w.name, start: w.start_at, end: w.end_at, published: w.published === 1,
        assignee_ids: JSON.parse(w.assignee_ids as string), equipment_id: w.equipment_id, work_center_id: w.work_center_id,
      }));
    return { body: { plan: plan.id, rows } };
  });

  app.route('GET', PLAN(), (ctx) => ({ body: planJson(db, readablePlan(ctx, planningAccess(ctx))) }));

  app.route('GET', PLAN('gantt/'), (ctx) => ({ body: gantt(db, readablePlan(ctx, planningAccess(ctx))) }));

  app.route('POST', PLAN('add_orders/'), (ctx) => {
    const plan = managedPlan(ctx, planningAccess(ctx));
    addOrders(db, plan, readOrderIds(requireObject(ctx.body).order_ids));
    return { body: { plan: planJson(db, plan) } };
  });

  app.route('POST', PLAN('remove_orders/'), (ctx) => {
    const plan = managedPlan(ctx, planningAccess(ctx));
    removeOrders(db, plan, readOrderIds(requireObject(ctx.body).order_ids));
    return { body: { plan: planJson(db, plan) } };
  });

  app.route('POST', PLAN('recompute/'), (ctx) => {
    const plan = managedPlan(ctx, planningAccess(ctx));
    const mode = readMode(requireObject(ctx.body).mode);
    recompute(db, plan, mode, now());
    return { body: planJson(db, planRow(db, plan.organization_id, plan.id)) };
  });

  app.route('POST', PLAN('publish/'), (ctx) => {
    const access = planningAccess(ctx);
    const plan = readablePlan(ctx, access);
    if (!mayPublish(access, plan.site_id)) throw forbidden('Нет права публиковать этот план.');
    if (amendmentOfDraft(db, plan.id)) throw new HttpError(409, { detail: 'Рабочая редакция публикуется только после согласования.' });
    publish(db, plan, now());
    return { body: planJson(db, plan) };
  });

  app.route('POST', PLAN('shift_operation/'), (ctx) => {
    const plan = managedPlan(ctx, planningAccess(ctx));
    const body = requireObject(ctx.body);
    return { body: { warnings: pinOperation(db, plan, body.operation_id, body.early_start, body.note, now()) } };
  });

  app.route('POST', PLAN('clear_pins/'), (ctx) => {
    const plan = managedPlan(ctx, planningAccess(ctx));
    return { body: { cleared: clearPins(db, plan) } };
  });

  app.route('POST', PLAN('equipment-override/'), (ctx) => {
    const plan = managedPlan(ctx, planningAccess(ctx));
    const body = requireObject(ctx.body);
    const machine = overrideMachine(db, plan, body.operation_id, body.equipment_id);
    const revision = recompute(db, plan, plan.mode, now());
    return { body: { operation_id: body.operation_id, equipment_id: machine, calculated_revision_id: revision } };
  });

  app.route('GET', PLAN('flow-constraints/'), (ctx) => {
    const plan = readablePlan(ctx, planningAccess(ctx));
    const calc = calculate(db, plan, plan.mode, now());
    return { body: resourcePressure(calc.operations) };
  });

  app.route('POST', PLAN('simulate-disruption/'), (ctx) => {
    const access = planningAccess(ctx);
    if (access.scope !== 'organization') throw forbidden('Сравнение сценариев доступно планировщикам предприятия.');
    const plan = readablePlan(ctx, access);
    return { body: simulate(db, plan, requireObject(ctx.body), now()) };
  }, { change: false });

  app.route('PATCH', PLAN('order-parameters/'), (ctx) => {
    const access = planningAccess(ctx);
    const plan = managedPlan(ctx, access);
    if (access.scope !== 'site' || plan.site_id !== access.site) throw forbidden('Параметры заказа завода меняет планировщик завода.');
    if (amendmentOfDraft(db, plan.id)) throw new HttpError(409, { detail: 'В рабочей редакции параметры заказов не меняются.' });
    const body = requireObject(ctx.body);
    const id = typeof body.order === 'number' && Number.isSafeInteger(body.order) && body.order > 0 ? body.order : null;
    if (id === null) throw badRequest('Поле «order»: ожидается номер заказа.', { field: 'order' });
    const params = readParameters(body);
    const row = orderRow(db, access.organization, id);
    if (row.site_id !== access.site) throw forbidden('Заказ другого завода.');
    const old = parametersRevision(row);
    if (body.expected_revision !== old) {
      throw new HttpError(409, { detail: 'Параметры заказа уже изменены. Перечитайте заказ.', code: 'stale_revision' });
    }
    const changed = writeParameters(db, row, params);
    const fresh = orderRow(db, access.organization, id);
    return {
      body: {
        organization: access.organization, site: access.site, plan: plan.id, old_revision: old,
        revision: parametersRevision(fresh), changed, order: orderJson(db, fresh, { canManage: true }),
      },
    };
  });

  // Work centres of every plant with their workshop and plant, read by organisation planners to place operations.
  app.route('GET', '/api/work-centers/', (ctx) => {
    const access = planningAccess(ctx);
    if (access.scope !== 'organization') throw forbidden('Список рабочих центров предприятия доступен планировщику предприятия.');
    const rows = db.prepare(`SELECT c.id, s.organization_id AS organization, w.site_id AS site, s.name AS site_name, c.workshop_id AS workshop,
        w.name AS workshop_name, c.code, c.name, c.kind FROM work_centers c JOIN workshops w ON w.id = c.workshop_id
        JOIN sites s ON s.id = w.site_id WHERE s.organization_id = ? AND (? IS NULL OR w.site_id = ?) ORDER BY c.id`)
      .all(access.organization, access.site, access.site) as Record<string, unknown>[];
    return { body: paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit)) };
  });

  // The organisation's order list serves planners (whole orders), stock users (the same rows,
  // read for their material needs) and the shop floor's organisation-wide readers; any right is enough.
  app.route('GET', '/api/orders/', (ctx) => {
    let access: PlanningAccess | null = null;
    try {
      access = planningAccess(ctx);
    } catch (err) {
      if (!(err instanceof HttpError) || (err.status !== 403 && err.status !== 400)) throw err;
    }
    const scope = access?.scope === 'organization' ? { organization: access.organization, site: access.site } : listScope(ctx);
    // One page at a time from SQL: reading and sorting every order for each page made a whole-list read quadratic.
    // The rows arrive as JSON text and go into the page's JSON as they are.
    let results = '[]';
    const page = JSON.stringify(paged(ctx, () => orderCount(db, scope.organization, scope.site), (limit, offset) => {
      results = orderListJson(db, orderPage(db, scope.organization, scope.site, limit, offset));
      return [];
    }));
    if (!page.endsWith('"results":[]}')) throw new Error('the page no longer ends with its rows');
    return { html: `${page.slice(0, -'[]}'.length)}${results}}`, headers: { 'Content-Type': 'application/json; charset=utf-8' } };
  });

  app.route('PATCH', /^\/api\/orders\/(\d+)\/$/, (ctx) => {
    const { access, order } = ordersAccess(ctx);
    writeParameters(db, order, readParameters(requireObject(ctx.body)));
    return { body: orderJson(db, orderRow(db, access.organization, order.id)) };
  });

  const commitment = (path: string, act: (c: Ctx, o: ReturnType<typeof orderRow>) => void) =>
    app.route('POST', new RegExp(`^/api/orders/(\\d+)/${path}/$`), (ctx) => {
      const { access, order } = ordersAccess(ctx);
      act(ctx, order);
      return { body: orderJson(db, orderRow(db, access.organization, order.id)) };
    });
  commitment('assign-route', (ctx, o) => {
    const card = requireObject(ctx.body).tech_card;
    if (typeof card !== 'number' || !Number.isSafeInteger(card) || card <= 0) throw badRequest('Поле «tech_card»: ожидается номер техкарты.', { field: 'tech_card' });
    assignRoute(db, o, card);
  });
  commitment('confirm-demand', (_c, o) => confirmDemand(db, o));
  commitment('release-to-work', (_c, o) => releaseToWork(db, o));
  registerAmendments(app);
  registerStockReservations(app);
}
