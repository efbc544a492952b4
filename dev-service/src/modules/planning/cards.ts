// Technology cards as the plan reads them. The card tables belong to the catalogue; every read of
// them from this module goes through here.

import type { Db } from '../../db/database.ts';
import { STEP_DEFAULTS } from '../tech-cards/seed.ts';

export interface CardRow {
  id: number;
  organization: number;
  site: number | null;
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

const CARD = `SELECT id, organization_id AS organization, site_id AS site, product_id AS product, code, version, status FROM tech_cards`;

/** Cards of the organisation; for a plant, its own cards and the shared ones. */
export function cardsOf(db: Db, organization: number, site: number | null): CardRow[] {
  return db.prepare(`${CARD} WHERE organization_id = ? AND (? IS NULL OR site_id IS NULL OR site_id = ?) ORDER BY id`)
    .all(organization, site, site) as CardRow[];
}

export function cardById(db: Db, id: number): CardRow | undefined {
  return db.prepare(`${CARD} WHERE id = ?`).get(id) as CardRow | undefined;
}

const DECIMAL = /^\d{1,12}(\.\d{1,6})?$/;

export function cardOperations(db: Db, card: number): CardOperation[] {
  const rows = db.prepare('SELECT id, fields FROM tech_card_steps WHERE tech_card_id = ? ORDER BY sequence, id').all(card) as { id: number; fields: string }[];
  return rows.flatMap((r) => {
    const f = JSON.parse(r.fields) as Record<string, unknown>;
    if (f.kind !== undefined && f.kind !== 'operation') return [];
    const text = (v: unknown) => (typeof v === 'string' && DECIMAL.test(v) ? v : '0');
    return [{
      id: r.id, name: typeof f.name === 'string' ? f.name : '', work_center: typeof f.work_center === 'number' ? f.work_center : null,
      setup_minutes: text(f.setup_min), unit_minutes: text(f.run_min),
    }];
  });
}

/** A published demo route card with plain-timed operations (name, work centre, setup and run minutes). */
export function insertDemoCard(db: Db, site: number | null, product: number, code: string, name: string,
  ops: [string, number, string, string][]): number {
  const now = new Date().toISOString();
  const id = Number(db.prepare(`INSERT INTO tech_cards (organization_id, site_id, product_id, code, name, version, status, is_active, revision,
      notes, published_at, created_at) VALUES (1, ?, ?, ?, ?, 1, 'published', 1, ?, '', ?, ?)`)
    .run(site, product, code, name, ops.length + 1, now, now).lastInsertRowid);
  ops.forEach(([opName, center, setup, run], i) =>
    db.prepare(`INSERT INTO tech_card_steps (tech_card_id, sequence, fields, competency_requirements, mutation_revision)
        VALUES (?, ?, ?, '[]', 1)`)
      .run(id, (i + 1) * 10, JSON.stringify({ ...STEP_DEFAULTS, name: opName, work_center: center, setup_min: setup, run_min: run })));
  return id;
}

/** The newest published card of a code. */
export function cardByCode(db: Db, organization: number, code: string): CardRow | undefined {
  return db.prepare(`${CARD} WHERE organization_id = ? AND code = ? AND status = 'published' ORDER BY version DESC LIMIT 1`)
    .get(organization, code) as CardRow | undefined;
}
