import type { App } from '../../http/server.ts';
import { forbidden } from '../../http/errors.ts';
import { isMember } from '../../profile.ts';

const count = (app: App, sql: string, ...args: unknown[]) => (app.db.prepare(sql).get(...args) as { n: number }).n;

/** Shift figures of the organisation: orders by state, plants and people. */
export function register(app: App): void {
  app.route('GET', /^\/api\/organizations\/([1-9][0-9]{0,15})\/dashboard\/$/, (ctx) => {
    const user = ctx.auth();
    const org = Number(ctx.params[0]);
    if (!isMember(app.db, user.id, org)) throw forbidden('Нет доступа к выбранному предприятию.');
    const orders = (state: string) => count(app, 'SELECT COUNT(*) AS n FROM production_orders WHERE organization_id = ? AND status = ?', org, state);
    return {
      body: {
        organization: org,
        snapshot_at: new Date(app.now()).toISOString(),
        indicators: [
          { key: 'orders_in_progress', label: 'Заказы в работе', value: orders('in_progress') },
          { key: 'orders_planned', label: 'Запланированные заказы', value: orders('planned') },
          { key: 'orders_released', label: 'Заказы, переданные в цех', value: orders('planned') },
          { key: 'orders_completed', label: 'Выполненные заказы', value: orders('done') },
          { key: 'sites', label: 'Заводы', value: count(app, 'SELECT COUNT(*) AS n FROM sites WHERE organization_id = ?', org) },
          { key: 'employees', label: 'Сотрудники', value: count(app, 'SELECT COUNT(*) AS n FROM employees WHERE organization_id = ?', org) },
        ],
      },
    };
  });
}
