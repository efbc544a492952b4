// Routes of plant changes to general plans: slices, changes, their commands and receipts.
import { badRequest, forbidden } from '../../http/errors.ts';
import type { App, Ctx } from '../../http/server.ts';
import { parseId, requireObject } from '../../http/validate.ts';
import { mayRead, planningAccess, type PlanningAccess } from './access.ts';
import {
  amendmentJson, amendmentRow, amendmentsOf, commandReceipt, createAmendment, decideAmendment, publishAmendment, sliceOf, slicesOf, submitAmendment,
} from './amendments.ts';
import { planRow } from './rules.ts';

/** The plant a request is about: the "site" key, which plant planners must give and organisation planners may. */
function plantOf(access: PlanningAccess): number {
  if (access.site === null) throw badRequest('Укажите завод: параметр site.');
  return access.site;
}

function idOf(ctx: Ctx): number {
  const id = parseId(ctx.params[0]);
  if (id === null) throw badRequest('Неверный номер изменения.');
  return id;
}

/** A change is visible to the planners of its plant and to organisation planners. */
function visible(access: PlanningAccess, site: number): void {
  if (!mayRead(access, site) && !(access.scope === 'organization' && access.site === null)) throw forbidden('Изменение другого завода.');
}

export function registerAmendments(app: App): void {
  const db = app.db;
  const now = () => app.now();
  const answer = (access: PlanningAccess, id: number) => {
    const a = amendmentRow(db, access.organization, id);
    return { body: amendmentJson(db, access, a) };
  };

  app.route('GET', '/api/plan-site-slices/', (ctx) => {
    const access = planningAccess(ctx);
    return { body: slicesOf(db, access.organization, plantOf(access)) };
  });

  app.route('GET', /^\/api\/plans\/(\d+)\/site-slice\/(\d+)\/$/, (ctx) => {
    const access = planningAccess(ctx);
    const id = parseId(ctx.params[0]);
    const site = parseId(ctx.params[1]);
    if (id === null || site === null) throw badRequest('Неверный номер плана или завода.');
    if (access.scope === 'site' && !access.sites.includes(site)) throw forbidden('Нет доступа к планированию этого завода.');
    return { body: sliceOf(db, planRow(db, access.organization, id), site) };
  });

  app.route('GET', '/api/plan-site-amendments/', (ctx) => {
    const access = planningAccess(ctx);
    return { body: amendmentsOf(db, access, plantOf(access)) };
  });

  app.route('GET', /^\/api\/plan-site-amendments\/(\d+)\/$/, (ctx) => {
    const access = planningAccess(ctx);
    const a = amendmentRow(db, access.organization, idOf(ctx));
    visible(access, a.site_id);
    return { body: amendmentJson(db, access, a) };
  });

  app.route('POST', '/api/plan-site-amendments/', (ctx) => {
    const access = planningAccess(ctx);
    const a = createAmendment(db, access, requireObject(ctx.body), now());
    return { status: 201, body: amendmentJson(db, access, a) };
  });

  app.route('POST', /^\/api\/plan-site-amendments\/(\d+)\/$/, (ctx) => {
    const access = planningAccess(ctx);
    const id = idOf(ctx);
    visible(access, amendmentRow(db, access.organization, id).site_id);
    return answer(access, submitAmendment(db, access, id, requireObject(ctx.body)).id);
  });

  app.route('POST', /^\/api\/plan-site-amendments\/(\d+)\/decision\/$/, (ctx) => {
    const access = planningAccess(ctx);
    const id = idOf(ctx);
    visible(access, amendmentRow(db, access.organization, id).site_id);
    return answer(access, decideAmendment(db, access, id, requireObject(ctx.body)).id);
  });

  app.route('POST', /^\/api\/plan-site-amendments\/(\d+)\/publish\/$/, (ctx) => {
    const access = planningAccess(ctx);
    const id = idOf(ctx);
    visible(access, amendmentRow(db, access.organization, id).site_id);
    return answer(access, publishAmendment(db, access, id, requireObject(ctx.body), now()).id);
  });

  app.route('GET', /^\/api\/plan-site-amendment-commands\/([0-9a-f-]{36})\/$/, (ctx) => {
    const access = planningAccess(ctx);
    return { body: commandReceipt(db, access, ctx.params[0], plantOf(access)) };
  });
}
