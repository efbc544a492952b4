import type { Db } from '../../db/database.ts';
import { HttpError } from '../../http/errors.ts';
import { rejectCommand, type Applied } from '../../http/receipts.ts';
import type { CardScope } from './access.ts';
import { cardRow, fingerprint, stepRows, type CardRow } from './cards.ts';

/** The next version number of a code in the organisation. */
export function nextVersion(db: Db, organization: number, code: string): number {
  return (db.prepare('SELECT COALESCE(MAX(version), 0) + 1 AS v FROM tech_cards WHERE organization_id = ? AND code = ?')
    .get(organization, code) as { v: number }).v;
}

/** Copies steps (with work elements and gates) and material norms of one card into another. */
export function copyContent(db: Db, from: number, to: number): Map<number, number> {
  const stepMap = new Map<number, number>();
  for (const s of stepRows(db, from)) {
    const id = Number(db.prepare('INSERT INTO tech_card_steps (tech_card_id, sequence, fields, competency_requirements, mutation_revision) VALUES (?, ?, ?, ?, 0)')
      .run(to, s.sequence, s.fields, s.competency_requirements).lastInsertRowid);
    stepMap.set(s.id, id);
    db.prepare('INSERT INTO operation_work_elements (step_id, sequence, fields) SELECT ?, sequence, fields FROM operation_work_elements WHERE step_id = ? ORDER BY sequence, id').run(id, s.id);
    db.prepare('INSERT INTO quality_gates (step_id, sequence, fields) SELECT ?, sequence, fields FROM quality_gates WHERE step_id = ? ORDER BY sequence, id').run(id, s.id);
  }
  db.prepare(`INSERT INTO tech_card_materials (tech_card_id, material_id, qty, per_output_qty, unit, grade, dimensions, blank_spec)
              SELECT ?, material_id, qty, per_output_qty, unit, grade, dimensions, blank_spec FROM tech_card_materials WHERE tech_card_id = ? ORDER BY id`)
    .run(to, from);
  return stepMap;
}

/** A new inactive draft of the source's code with revision 0: the source's content (clone) or none (blank). */
export function newDraft(db: Db, source: CardRow, mode: 'clone' | 'blank', now: string): { id: number; version: number; steps: Map<number, number> } {
  const version = nextVersion(db, source.organization_id, source.code);
  const id = Number(db.prepare(
    `INSERT INTO tech_cards (organization_id, site_id, product_id, code, name, version, status, is_active, revision, notes, created_at)
     VALUES (?, ?, ?, ?, ?, ?, 'draft', 0, 0, ?, ?)`,
  ).run(source.organization_id, source.site_id, source.product_id, source.code, source.name, version,
    mode === 'clone' ? source.notes : '', now).lastInsertRowid);
  const steps = mode === 'clone' ? copyContent(db, source.id, id) : new Map<number, number>();
  return { id, version, steps };
}

export interface VersionRequest {
  mode: 'clone' | 'blank';
  source_revision: number;
  source_fingerprint: string;
}

export function createVersion(db: Db, scope: CardScope, source: CardRow, input: VersionRequest, payloadHash: string, now: string): Applied {
  if (source.site_id !== scope.site || !scope.canWrite) throw new HttpError(403, { detail: 'Нет права создавать версии этой техкарты.' });
  if (source.revision !== input.source_revision || fingerprint(db, source) !== input.source_fingerprint) {
    throw rejectCommand('Исходная техкарта уже изменилась. Перечитайте её.', 'stale_card_revision');
  }
  const made = newDraft(db, source, input.mode, now);
  const card = cardRow(db, made.id)!;
  return {
    result: { id: card.id, version: card.version, status: card.status, revision: card.revision },
    targetId: source.id,
    extra: {
      source_card: source.id,
      source_revision: source.revision,
      source_fingerprint: input.source_fingerprint,
      mode: input.mode,
      payload_hash: payloadHash,
      target_card: card.id,
      target_version: card.version,
      target_status: card.status,
      target_revision: card.revision,
      machine_ideal_declarations_copied: false,
      execution_history_copied: false,
    },
  };
}
