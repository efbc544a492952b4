import type { App, Ctx } from '../../http/server.ts';
import { badRequest, forbidden, HttpError } from '../../http/errors.ts';
import { requireObject } from '../../http/validate.ts';
import { isMember } from '../../profile.ts';

const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const WORK_DAYS = ['mon-fri', 'mon-sat', 'all'];

function card(app: App, id: number) {
  return app.db
    .prepare(
      `SELECT o.id, o.id AS organization, o.name, o.inn, o.timezone,
              COALESCE(c.phone, '') AS phone, COALESCE(c.email, '') AS email,
              COALESCE(c.shift_start, '08:00') AS shift_start, COALESCE(c.work_days, 'mon-fri') AS work_days
         FROM organizations o LEFT JOIN organization_contacts c ON c.organization_id = o.id WHERE o.id = ?`,
    )
    .get(id);
}

function member(ctx: Ctx): number {
  const user = ctx.auth();
  const id = Number(ctx.params[0]);
  if (!isMember(ctx.app.db, user.id, id)) throw forbidden('Нет доступа к выбранному предприятию.');
  return id;
}

export function register(app: App): void {
  const path = /^\/api\/organizations\/([1-9][0-9]{0,15})\/$/;
  app.route('GET', path, (ctx) => {
    const row = card(app, member(ctx));
    if (!row) throw new HttpError(404, { detail: 'Предприятие не найдено.' });
    return { body: row };
  });
  app.route('PATCH', path, (ctx) => {
    const id = member(ctx);
    const admin = app.db.prepare('SELECT 1 FROM memberships WHERE user_id = ? AND organization_id = ? AND is_admin = 1').get(ctx.auth().id, id);
    if (!admin) throw forbidden('Изменять настройки предприятия может только администратор.');
    const body = requireObject(ctx.body);
    const allowed = ['phone', 'email', 'shift_start', 'work_days'];
    const unknown = Object.keys(body).filter((k) => !allowed.includes(k));
    if (unknown.length > 0) throw badRequest(`Неизвестные поля: ${unknown.join(', ')}.`);
    const current = card(app, id) as Record<string, string>;
    const next = { ...current };
    for (const key of allowed) {
      const v = body[key];
      if (v === undefined) continue;
      if (typeof v !== 'string') throw badRequest(`Поле «${key}»: ожидается строка.`, { field: key });
      next[key] = v.trim();
    }
    if (next.phone.length > 32) throw badRequest('Поле «phone» слишком длинное.', { field: 'phone' });
    if (next.email !== '' && (next.email.length > 254 || !EMAIL.test(next.email))) throw badRequest('Поле «email»: ожидается адрес почты.', { field: 'email' });
    if (!TIME.test(next.shift_start)) throw badRequest('Поле «shift_start»: ожидается время ЧЧ:ММ.', { field: 'shift_start' });
    if (!WORK_DAYS.includes(next.work_days)) throw badRequest('Поле «work_days»: недопустимое значение.', { field: 'work_days' });
    app.db
      .prepare(
        `INSERT INTO organization_contacts (organization_id, phone, email, shift_start, work_days) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT (organization_id) DO UPDATE SET phone = excluded.phone, email = excluded.email,
           shift_start = excluded.shift_start, work_days = excluded.work_days`,
      )
      .run(id, next.phone, next.email, next.shift_start, next.work_days);
    return { body: card(app, id) };
  });
}
