import type { Db } from '../../db/database.ts';
import { forbidden } from '../../http/errors.ts';

/** Whether the user's membership in the organisation lists the capability. */
export function hasCapability(db: Db, user: number, org: number, capability: string): boolean {
  const m = db.prepare('SELECT capabilities FROM memberships WHERE user_id = ? AND organization_id = ?').get(user, org) as
    | { capabilities: string }
    | undefined;
  if (!m) return false;
  const caps = JSON.parse(m.capabilities) as unknown;
  return Array.isArray(caps) && caps.includes(capability);
}

export function requireAndon(db: Db, user: number, org: number): void {
  if (!hasCapability(db, user, org, 'andon')) throw forbidden('Нет доступа к сигналам Andon.');
}
