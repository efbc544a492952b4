import type { Db } from '../../db/database.ts';
import { badRequest, forbidden } from '../../http/errors.ts';
import type { Ctx } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { organizationOf } from '../../routes/scope.ts';

/**
 * Who works with cards in one request. Organisation scope needs the `technology_cards` capability
 * (or administration); plant scope ("site" in the query) needs the plant's catalogue purpose.
 */
export interface CardScope {
  user: number;
  organization: number;
  site: number | null;
  canWrite: boolean;
  /** Organisation masters may be opened to plants by catalogue managers of the organisation. */
  canManageVisibility: boolean;
}

interface MembershipRow {
  id: number;
  is_admin: number;
  capabilities: string;
  flags: string;
}

function hasSite(db: Db, membership: number, lists: string[], site: number): boolean {
  const marks = lists.map(() => '?').join(',');
  return !!db
    .prepare(`SELECT 1 FROM membership_sites WHERE membership_id = ? AND list IN (${marks}) AND site_id = ?`)
    .get(membership, ...lists, site);
}

export function cardScope(ctx: Ctx): CardScope {
  const user = ctx.auth();
  const organization = organizationOf(ctx, user);
  const db = ctx.app.db;
  const m = db
    .prepare('SELECT id, is_admin, capabilities, flags FROM memberships WHERE user_id = ? AND organization_id = ?')
    .get(user.id, organization) as MembershipRow;
  const admin = m.is_admin === 1;
  const caps = JSON.parse(m.capabilities) as string[];
  const flags = JSON.parse(m.flags) as Record<string, boolean>;
  const values = ctx.url.searchParams.getAll('site');
  if (values.length === 0) {
    // Plant-limited catalogue keepers work with ?site=; the organisation's catalogue needs its own right.
    const write = admin || caps.includes('technology_cards') || flags.can_manage_factory_catalog === true;
    if (!write && flags.can_read_catalog_organization !== true) {
      throw forbidden('Нет доступа к технологическим картам предприятия.');
    }
    return { user: user.id, organization, site: null, canWrite: write, canManageVisibility: admin || flags.can_manage_factory_catalog === true };
  }
  const site = values.length === 1 ? parseId(values[0]) : null;
  if (site === null) throw badRequest('Параметр site: ожидается один положительный номер завода.');
  if (!db.prepare('SELECT 1 FROM sites WHERE id = ? AND organization_id = ?').get(site, organization)) {
    throw forbidden('Завод не относится к выбранному предприятию.');
  }
  const catalog = admin || hasSite(db, m.id, ['catalog', 'purpose:catalog'], site);
  if (!catalog) throw forbidden('Нет доступа к каталогу выбранного завода.');
  return { user: user.id, organization, site, canWrite: true, canManageVisibility: false };
}

export function requireWrite(scope: CardScope): void {
  if (!scope.canWrite) throw forbidden('Нет права изменять технологические карты.');
}
