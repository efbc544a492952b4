import type { App, Ctx } from '../../http/server.ts';
import { forbidden, HttpError } from '../../http/errors.ts';
import { isMember } from '../../profile.ts';

function organization(ctx: Ctx): number {
  const org = Number(ctx.params[0]);
  if (!isMember(ctx.app.db, ctx.auth().id, org)) throw forbidden('Нет доступа к выбранному предприятию.');
  return org;
}

/** The operations of one order (its tracking) and of one plan (its lines), as flat lists. */
export function register(app: App): void {
  app.route('GET', /^\/api\/cabinet\/companies\/([1-9][0-9]{0,15})\/orders\/([1-9][0-9]{0,15})\/tracking\/$/, (ctx) => {
    const org = organization(ctx);
    const order = app.db
      .prepare('SELECT id, number, item_id, quantity, status FROM production_orders WHERE id = ? AND organization_id = ?')
      .get(Number(ctx.params[1]), org) as { id: number; number: string; item_id: number; quantity: string; status: string } | undefined;
    if (!order) throw new HttpError(404, { detail: 'Заказ не найден.' });
    const operations = app.db
      .prepare(
        `SELECT op.id, CAST(op.sequence AS TEXT) AS number, json_extract(op.fields, '$.name') AS name, wc.name AS work_center
           FROM tech_card_steps op JOIN tech_cards t ON t.id = op.tech_card_id
           LEFT JOIN work_centers wc ON wc.id = json_extract(op.fields, '$.work_center')
          WHERE t.product_id = ? AND t.organization_id = ? AND t.status = 'published' AND t.is_active = 1
          ORDER BY t.id, op.sequence, op.id`,
      )
      .all(order.item_id, org);
    return { body: { organization: org, order: order.id, number: order.number, status: order.status, operations } };
  });

  app.route('GET', /^\/api\/cabinet\/companies\/([1-9][0-9]{0,15})\/plans\/([1-9][0-9]{0,15})\/gantt\/$/, (ctx) => {
    const org = organization(ctx);
    const plan = app.db
      .prepare('SELECT id, name FROM production_plans WHERE id = ? AND organization_id = ?')
      .get(Number(ctx.params[1]), org) as { id: number; name: string } | undefined;
    if (!plan) throw new HttpError(404, { detail: 'План не найден.' });
    const operations = app.db
      .prepare(
        `SELECT o.id, i.name, o.quantity, o.due_date, o.number AS order_number
           FROM plan_order_links l JOIN production_orders o ON o.id = l.order_id JOIN items i ON i.id = o.item_id
          WHERE l.plan_id = ? ORDER BY o.due_date, o.id`,
      )
      .all(plan.id);
    return { body: { organization: org, plan: plan.id, name: plan.name, operations } };
  });
}
