// Technology cards as the plan reads them. The card tables belong to the catalogue; every read of
// them from this module goes through here.

import type { Db } from '../../db/database.ts';

export interface CardRow {
  id: number;
  organization: number;
  site: number;
  product: number;
  code: string;
  version: number;
  status: string;
}

export interface CardOperation {
  id: number;
  name: string;
  work_center: number | null;
  setup_minutes: string;
  unit_minutes: string;
}

const CARD = `SELECT c.id, i.organization_id AS organization, c.site_id AS site, c.item_id AS product,
  c.number AS code, c.revision AS version,
  CASE c.status WHEN 'approved' THEN 'published' ELSE c.status END AS status
  FROM tech_cards c JOIN items i ON i.id = c.item_id`;

export function cardsOf(db: Db, organization: number, site: number | null): CardRow[] {
  return db.prepare(`${CARD} WHERE i.organization_id = ? AND (? IS NULL OR c.site_id = ?) ORDER BY c.id`)
    .all(organization, site, site) as CardRow[];
}

export function cardById(db: Db, id: number): CardRow | undefined {
  return db.prepare(`${CARD} WHERE c.id = ?`).get(id) as CardRow | undefined;
}

export function cardOperations(db: Db, card: number): CardOperation[] {
  return db.prepare(`SELECT id, name, work_center_id AS work_center, setup_minutes, unit_minutes
      FROM tech_card_operations WHERE tech_card_id = ? ORDER BY number, id`).all(card) as CardOperation[];
}

/** A demo route card with its operations (setup and unit minutes per operation). */
export function insertDemoCard(db: Db, site: number, product: number, code: string, version: number,
  ops: [string, number, string, string][]): number {
  const id = Number(db.prepare('INSERT INTO tech_cards (site_id, item_id, number, revision) VALUES (?, ?, ?, ?)').run(site, product, code, version).lastInsertRowid);
  ops.forEach(([name, center, setup, unit], i) =>
    db.prepare('INSERT INTO tech_card_operations (tech_card_id, number, name, work_center_id, setup_minutes, unit_minutes) VALUES (?, ?, ?, ?, ?, ?)')
      .run(id, String((i + 1) * 5).padStart(3, '0'), name, center, setup, unit));
  return id;
}

export function cardByCode(db: Db, organization: number, code: string): CardRow | undefined {
  return db.prepare(`${CARD} WHERE i.organization_id = ? AND c.number = ? ORDER BY c.revision LIMIT 1`).get(organization, code) as CardRow | undefined;
}
