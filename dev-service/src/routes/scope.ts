import { badRequest, forbidden } from '../http/errors.ts';
import type { AuthUser, Ctx } from '../http/server.ts';
import { parseId } from '../http/validate.ts';
import { isMember } from '../profile.ts';

/** The organisation named by the "organization" query key, which the user must belong to. */
export function organizationOf(ctx: Ctx, user: AuthUser): number {
  const values = ctx.url.searchParams.getAll('organization');
  if (values.length === 0) throw badRequest('Укажите предприятие: параметр organization.');
  const id = values.length === 1 ? parseId(values[0]) : null;
  if (id === null) throw badRequest('Параметр organization: ожидается один положительный номер предприятия.');
  if (!isMember(ctx.app.db, user.id, id)) throw forbidden('Нет доступа к выбранному предприятию.');
  return id;
}

/** The optional plant filter "site" (one value, a plant of the organisation). */
export function siteOf(ctx: Ctx, organizationId: number): number | null {
  const values = ctx.url.searchParams.getAll('site');
  if (values.length === 0) return null;
  const id = values.length === 1 ? parseId(values[0]) : null;
  if (id === null) throw badRequest('Параметр site: ожидается один положительный номер завода.');
  const ok = ctx.app.db.prepare('SELECT 1 FROM sites WHERE id = ? AND organization_id = ?').get(id, organizationId);
  if (!ok) throw forbidden('Завод не относится к выбранному предприятию.');
  return id;
}
