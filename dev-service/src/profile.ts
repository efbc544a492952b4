import type { Db } from './db/database.ts';

export const SITE_LISTS = [
  'dashboard',
  'document',
  'catalog',
  'planning',
  'shift',
  'shift_view',
  'site_stock',
  'site_exchange',
] as const;
export const SITE_PURPOSES = [
  'execution', 'quality', 'planning', 'stock', 'catalog', 'structure', 'maintenance', 'workflow', 'chat', 'people', 'documents',
] as const;
export const MEMBERSHIP_FLAGS = [
  'can_manage_factory_catalog',
  'can_read_catalog_organization',
  'can_configure',
  'can_configure_factory_structure',
  'can_manage_site_people',
  'can_manage_departments',
  'can_manage_shifts',
  'can_view_personnel',
  'can_view_factory_group',
] as const;

interface MembershipRow {
  id: number;
  organization_id: number;
  organization_name: string;
  timezone: string;
  role: string;
  roles: string;
  is_admin: number;
  permissions: string;
  capabilities: string;
  home_path: string;
  can_overview: number;
  planning_scope: string;
  flags: string;
  guide_dismissed: number;
}

export function memberships(db: Db, userId: number): Record<string, unknown>[] {
  const rows = db
    .prepare(
      `SELECT m.*, o.name AS organization_name, o.timezone
         FROM memberships m JOIN organizations o ON o.id = m.organization_id
        WHERE m.user_id = ? ORDER BY m.position, m.id`,
    )
    .all(userId) as MembershipRow[];
  const siteRows = db.prepare(
    'SELECT list, permission, site_id FROM membership_sites WHERE membership_id = ? ORDER BY site_id',
  );
  return rows.map((m) => {
    const lists: Record<string, number[]> = Object.fromEntries(SITE_LISTS.map((l) => [`${l}_site_ids`, []]));
    const purposes: Record<string, { view_site_ids: number[]; permissions: Record<string, number[]> }> =
      Object.fromEntries(SITE_PURPOSES.map((p) => [p, { view_site_ids: [], permissions: {} }]));
    for (const s of siteRows.all(m.id) as { list: string; permission: string; site_id: number }[]) {
      if (s.list.startsWith('purpose:')) {
        const p = purposes[s.list.slice(8)];
        if (!p) continue;
        if (s.permission === '') p.view_site_ids.push(s.site_id);
        else (p.permissions[s.permission] ??= []).push(s.site_id);
      } else if (`${s.list}_site_ids` in lists) {
        lists[`${s.list}_site_ids`].push(s.site_id);
      }
    }
    const flags = JSON.parse(m.flags) as Record<string, boolean>;
    const orgCount = (
      db.prepare('SELECT COUNT(*) AS n FROM memberships WHERE user_id = ?').get(userId) as { n: number }
    ).n;
    return {
      organization_id: m.organization_id,
      organization_name: m.organization_name,
      role: m.role,
      roles: JSON.parse(m.roles),
      is_admin: m.is_admin === 1,
      permissions: JSON.parse(m.permissions),
      capabilities: JSON.parse(m.capabilities),
      home_path: m.home_path,
      can_overview: m.can_overview === 1,
      planning_scope: m.planning_scope,
      ...lists,
      site_purposes: purposes,
      ...Object.fromEntries(MEMBERSHIP_FLAGS.map((f) => [f, flags[f] === true])),
      accessible_factory_count: orgCount,
      guide_dismissed: m.guide_dismissed === 1,
      timezone: m.timezone,
    };
  });
}

export function profile(db: Db, userId: number): Record<string, unknown> {
  const user = db.prepare('SELECT id, username, display_name, email FROM users WHERE id = ?').get(userId) as {
    id: number;
    username: string;
    display_name: string;
    email: string | null;
  };
  return { ...user, memberships: memberships(db, userId) };
}

export function isMember(db: Db, userId: number, organizationId: number): boolean {
  return !!db
    .prepare('SELECT 1 FROM memberships WHERE user_id = ? AND organization_id = ?')
    .get(userId, organizationId);
}
