import type { Db } from '../../db/database.ts';
import { bodyHash } from '../../http/canonical.ts';
import { rejectCommand, type Applied } from '../../http/receipts.ts';
import type { CardRow } from './cards.ts';
import { stepRows } from './cards.ts';

export function visibleSites(db: Db, card: number): number[] {
  return (db.prepare('SELECT site_id FROM tech_card_site_visibility WHERE tech_card_id = ? ORDER BY site_id').all(card) as { site_id: number }[])
    .map((r) => r.site_id);
}

/** Plants a card's route refers to through its work centres and movement places. */
function routeSites(db: Db, card: number): Set<number> {
  const sites = new Set<number>();
  const one = (sql: string, id: unknown) => (db.prepare(sql).get(id) as { s: number } | undefined)?.s;
  for (const s of stepRows(db, card)) {
    const f = JSON.parse(s.fields) as Record<string, number | null>;
    const add = (v: number | undefined) => { if (v !== undefined) sites.add(v); };
    for (const key of ['work_center', 'movement_from_center', 'movement_to_center']) {
      if (f[key] != null) add(one('SELECT w.site_id AS s FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE c.id = ?', f[key]));
    }
    for (const key of ['movement_from_warehouse', 'movement_to_warehouse']) {
      if (f[key] != null) add(one('SELECT site_id AS s FROM warehouses WHERE id = ?', f[key]));
    }
    for (const key of ['movement_from_workshop', 'movement_to_workshop']) {
      if (f[key] != null) add(one('SELECT site_id AS s FROM workshops WHERE id = ?', f[key]));
    }
  }
  return sites;
}

function activeSites(db: Db, organization: number): Set<number> {
  return new Set((db.prepare('SELECT id FROM sites WHERE organization_id = ? AND is_active = 1').all(organization) as { id: number }[]).map((r) => r.id));
}

/** Whether a master may be opened to a plant: every resource of its route belongs to that plant. */
const portable = (route: Set<number>, site: number) => [...route].every((s) => s === site);

export function visibilityRevision(card: CardRow, sites: number[]): string {
  return bodyHash({ card: card.id, card_revision: card.revision, status: card.status, is_active: card.is_active === 1, site_ids: sites });
}

export function visibilityAnswer(db: Db, card: CardRow, canManage: boolean): Record<string, unknown> {
  const sites = visibleSites(db, card.id);
  const active = activeSites(db, card.organization_id);
  const route = routeSites(db, card.id);
  return {
    organization: card.organization_id,
    card: card.id,
    owner_site: null,
    site_ids: sites,
    revision: visibilityRevision(card, sites),
    invalid_visibility_count: sites.filter((s) => !active.has(s) || !portable(route, s)).length,
    can_manage_visibility: canManage,
    selection: 'explicit_snapshot',
    active_sites: (db.prepare('SELECT id, name, code FROM sites WHERE organization_id = ? AND is_active = 1 ORDER BY id').all(card.organization_id)),
  };
}

export function setVisibility(db: Db, card: CardRow, siteIds: number[], expected: string): Applied {
  const target = (reason: string) => rejectCommand(reasonText[reason] ?? reason, reason, { target: { card: card.id, reason } });
  const ascending = siteIds.every((s, i) => i === 0 || s > siteIds[i - 1]);
  if (!ascending) throw target('invalid_visibility_command');
  if (visibilityRevision(card, visibleSites(db, card.id)) !== expected) throw target('stale_card_revision');
  if (card.site_id !== null) throw target('only_active_organization_master');
  if (siteIds.length > 0 && !(card.status === 'published' && card.is_active === 1)) throw target('only_active_organization_master');
  const active = activeSites(db, card.organization_id);
  if (siteIds.some((s) => !active.has(s))) throw target('foreign_or_inactive_site');
  const route = routeSites(db, card.id);
  if (siteIds.some((s) => !portable(route, s))) throw target('not_portable_to_selected_site');
  db.prepare('DELETE FROM tech_card_site_visibility WHERE tech_card_id = ?').run(card.id);
  for (const s of siteIds) db.prepare('INSERT INTO tech_card_site_visibility (tech_card_id, site_id) VALUES (?, ?)').run(card.id, s);
  const revision = visibilityRevision(card, siteIds);
  return {
    result: { card: card.id, owner_site: null, site_ids: siteIds, revision },
    targetId: card.id,
    extra: { revision },
  };
}

const reasonText: Record<string, string> = {
  invalid_visibility_command: 'Список заводов должен быть возрастающим и без повторов.',
  stale_card_revision: 'Маршрут или видимость уже изменились.',
  only_active_organization_master: 'Видимость дают только активному опубликованному мастеру предприятия.',
  foreign_or_inactive_site: 'Завод недоступен или неактивен.',
  not_portable_to_selected_site: 'Маршрут содержит ресурсы другого завода.',
};
