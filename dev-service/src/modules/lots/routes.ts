import { badRequest, forbidden, notFound } from '../../http/errors.ts';
import { applyKeyedCommand, findReceipt, registerReceiptRoute } from '../../http/receipts.ts';
import type { App, Ctx } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { parse } from '../materials/inputs.ts';
import { ordersAccess, requireAct, requireOrderInScope, type OrdersAccess } from '../orders/access.ts';
import { pullInput, transferInput } from './inputs.ts';
import { linkJson, linksOf, lotById, lotJson, lotsOfOrder, transfersOf } from './read.ts';
import { authorizePull, dispatchTransfer, type StepState } from './rules.ts';

const BLANKS = '\\u0009-\\u000d\\u001c-\\u0020\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const EDGES = new RegExp(`^[${BLANKS}]+|[${BLANKS}]+$`, 'g');
/** Notes are kept without blanks (Unicode spaces included) at either end. */
export const trimNotes = (text: string) => text.replace(EDGES, '');

interface OrderScope { id: number; organization_id: number; site_id: number }

function orderInScope(ctx: Ctx, access: OrdersAccess, id: number): OrderScope {
  const order = ctx.app.db.prepare('SELECT id, organization_id, site_id FROM production_orders WHERE id = ?').get(id) as OrderScope | undefined;
  requireOrderInScope(access, order);
  return order!;
}

export function registerLots(app: App): void {
  const db = app.db;
  const nowIso = () => new Date(app.now()).toISOString();

  app.route('GET', '/api/production-lots/', (ctx) => {
    const access = ordersAccess(ctx);
    const order = parseId(ctx.url.searchParams.get('order'));
    if (order === null) throw badRequest('Параметр order: ожидается номер заказа.');
    orderInScope(ctx, access, order);
    return { body: lotsOfOrder(db, order).map((l) => lotJson(db, l)) };
  });

  app.route('GET', '/api/interop-links/', (ctx) => {
    const access = ordersAccess(ctx);
    return { body: linksOf(db, access.organization, access.site).map(linkJson) };
  });

  app.route('GET', '/api/internal-transfers/', (ctx) => {
    const access = ordersAccess(ctx);
    const raw = ctx.url.searchParams.get('order');
    const order = raw === null ? null : parseId(raw);
    if (raw !== null && order === null) throw badRequest('Параметр order: ожидается номер заказа.');
    if (order !== null) orderInScope(ctx, access, order);
    return { body: transfersOf(db, access.organization, { site: access.site, order }) };
  });

  // A transfer applies once per key: a repeat answers the first transfer, the key with another
  // body is 409, and a refusal (no link, more than the lot) leaves the key free.
  app.route('POST', '/api/internal-transfers/', (ctx) => {
    const access = ordersAccess(ctx);
    requireAct(access);
    const input = parse(transferInput, ctx.body);
    const lot = lotById(db, input.lot);
    if (!lot || lot.organization_id !== access.organization) throw notFound('Партия не найдена.');
    const order = orderInScope(ctx, access, lot.order_id);
    return applyKeyedCommand(ctx, {
      resource: 'internal-transfers',
      action: 'internal_transfer',
      scope: { actor: access.user, organization: access.organization, site: order.site_id },
      key: input.idempotency_key,
      body: ctx.body,
      target: { lot: lot.id, route_link: input.route_link },
      targetId: lot.id,
      status: 201,
      answer: 'result',
      apply: () => ({
        result: dispatchTransfer(db, { user: access.user, organization: access.organization, nowIso: nowIso() }, lot, input, trimNotes(input.notes)),
      }),
    });
  });
  registerReceiptRoute(app, 'internal-transfers', '/api/internal-transfers/');

  // The next pull batch of a running step, for managers; the repeat of a key answers the same
  // batch marked as repeated.
  app.route('POST', /^\/api\/order-steps\/(\d+)\/authorize-pull-batch\/$/, (ctx) => {
    const access = ordersAccess(ctx);
    if (!access.manage) throw forbidden('Разрешать следующую партию может только руководитель производства.');
    const id = parseId(ctx.params[0]);
    if (id === null) throw badRequest('Неверный номер шага.');
    const step = db.prepare('SELECT id, order_id, status, pull_authorized_milli FROM order_steps WHERE id = ?').get(id) as StepState | undefined;
    const order = step && (db.prepare('SELECT id, organization_id, site_id FROM production_orders WHERE id = ?').get(step.order_id) as OrderScope);
    if (!step || !order || order.organization_id !== access.organization) throw notFound('Шаг заказа не найден.');
    requireOrderInScope(access, order);
    const input = parse(pullInput, ctx.body);
    const earlier = findReceipt(db, 'order-step-pull', input.idempotency_key);
    const reply = applyKeyedCommand(ctx, {
      resource: 'order-step-pull',
      action: 'pull_batch',
      scope: { actor: access.user, organization: access.organization, site: order.site_id },
      key: input.idempotency_key,
      // The body is only the key: the step joins it so that one key never serves two steps.
      body: { step: step.id, body: ctx.body },
      target: { step: step.id },
      targetId: step.id,
      answer: 'result',
      apply: () => ({
        result: authorizePull(db, { user: access.user, organization: access.organization, nowIso: nowIso() }, step, input.idempotency_key),
      }),
    });
    if (earlier && (reply.status ?? 200) < 300) return { ...reply, body: { ...(reply.body as object), repeated: true } };
    return reply;
  });
}
