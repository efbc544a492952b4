import type { App } from '../../http/server.ts';
import { forbidden } from '../../http/errors.ts';
import { isMember } from '../../profile.ts';

const has = (app: App, sql: string, org: number) => !!app.db.prepare(sql).get(org);

/** Lessons of the setup guide; a lesson is ready when the organisation's data shows it done. */
export function register(app: App): void {
  app.route('GET', /^\/api\/organizations\/([1-9][0-9]{0,15})\/onboarding\/$/, (ctx) => {
    const user = ctx.auth();
    const org = Number(ctx.params[0]);
    if (!isMember(app.db, user.id, org)) throw forbidden('Нет доступа к выбранному предприятию.');
    const steps: [number, string, string][] = [
      [1, 'Предприятие', 'SELECT 1 FROM organizations WHERE id = ? AND inn IS NOT NULL'],
      [2, 'Заводы и цеха', 'SELECT 1 FROM sites WHERE organization_id = ?'],
      [3, 'Участки', 'SELECT 1 FROM work_centers c JOIN workshops w ON w.id = c.workshop_id JOIN sites s ON s.id = w.site_id WHERE s.organization_id = ?'],
      [7, 'Сотрудники', 'SELECT 1 FROM employees WHERE organization_id = ?'],
      [9, 'Изделия и состав', 'SELECT 1 FROM items WHERE organization_id = ?'],
      [10, 'Технологические карты', 'SELECT 1 FROM tech_cards WHERE organization_id = ?'],
      [14, 'Планирование', 'SELECT 1 FROM production_plans WHERE organization_id = ?'],
      [15, 'Склад', 'SELECT 1 FROM warehouses w JOIN sites s ON s.id = w.site_id WHERE s.organization_id = ?'],
    ];
    return {
      body: { organization: org, steps: steps.map(([step, name, sql]) => ({ step, name, ready: has(app, sql, org) })) },
    };
  });
}
