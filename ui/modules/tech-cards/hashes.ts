// Digests of a card version's content: the header and the graph (steps with their lists and the
// material norms), compared between a source card and the new version made from it.

import { bodyDigest, canonicalJson, sha256Hex } from '../../frame/journal';
import { COMPETENCY_FIELDS, ELEMENT_FIELDS, GATE_FIELDS, MATERIAL_FIELDS, STEP_FIELDS } from './types';

/** A field of the copied version that the read did not carry. */
export class MissingField extends Error {
  constructor(readonly field: string) {
    super(`Поле копируемой версии не получено: ${field}.`);
  }
}

function pick(record: Record<string, unknown>, fields: readonly string[], where: string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const f of fields) {
    if (!Object.hasOwn(record, f) || record[f] === undefined) throw new MissingField(where ? `${where}.${f}` : f);
    out[f] = record[f];
  }
  return out;
}

function listOf(record: Record<string, unknown>, name: string, where: string): Record<string, unknown>[] {
  const value = record[name];
  if (!Array.isArray(value)) throw new MissingField(`${where}.${name}`);
  return value as Record<string, unknown>[];
}

/** A list in canonical order: sorted by each item's canonical JSON, so reading order does not matter. */
const sorted = (items: Record<string, unknown>[]) =>
  items.map((i) => [canonicalJson(i), i] as const).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([, i]) => i);

export function headerOf(card: { product: unknown; code: unknown; name: unknown; notes: unknown }, mode: 'clone' | 'blank') {
  return { product: card.product, code: card.code, name: card.name, notes: mode === 'blank' ? '' : card.notes };
}

export const headerHash = (card: { product: unknown; code: unknown; name: unknown; notes: unknown }, mode: 'clone' | 'blank') =>
  bodyDigest(headerOf(card, mode));

/** The expected content of a version: every step's fields and lists, and the material norms. */
export function graphOf(steps: Record<string, unknown>[], materials: Record<string, unknown>[]) {
  const s = steps.map((step) => {
    const where = 'step';
    return {
      ...pick(step, STEP_FIELDS, ''),
      work_elements: sorted(listOf(step, 'work_elements', where).map((e) => pick(e, ELEMENT_FIELDS, 'work_elements'))),
      competency_requirements: sorted(listOf(step, 'competency_requirements', where).map((c) => pick(c, COMPETENCY_FIELDS, 'competency_requirements'))),
      quality_gates: sorted(listOf(step, 'quality_gates', where).map((g) => pick(g, GATE_FIELDS, 'quality_gates'))),
    };
  });
  return { steps: sorted(s), materials: sorted(materials.map((m) => pick(m, MATERIAL_FIELDS, 'materials'))) };
}

/**
 * The digest of `graphOf(steps, materials)`. The canonical text is put together from the items'
 * own canonical texts (already sorted by them), so large routes are not serialised a third time.
 */
export async function graphHash(steps: Record<string, unknown>[], materials: Record<string, unknown>[]): Promise<string> {
  const texts = (items: Record<string, unknown>[]) => items.map((i) => canonicalJson(i)).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const stepTexts = texts(steps.map((step) => ({
    ...pick(step, STEP_FIELDS, ''),
    work_elements: sorted(listOf(step, 'work_elements', 'step').map((e) => pick(e, ELEMENT_FIELDS, 'work_elements'))),
    competency_requirements: sorted(listOf(step, 'competency_requirements', 'step').map((c) => pick(c, COMPETENCY_FIELDS, 'competency_requirements'))),
    quality_gates: sorted(listOf(step, 'quality_gates', 'step').map((g) => pick(g, GATE_FIELDS, 'quality_gates'))),
  })));
  const materialTexts = texts(materials.map((m) => pick(m, MATERIAL_FIELDS, 'materials')));
  return sha256Hex(`{"materials":[${materialTexts.join(',')}],"steps":[${stepTexts.join(',')}]}`);
}

/**
 * The digest of a balance command: a fixed text with blanks after colons and commas naming the
 * card, the sorted distinct moves, the quantity (leading zeros removed) and the revision.
 */
export function payloadText(card: number, moves: number[], qty: string, revision: number): string {
  const ids = [...new Set(moves)].sort((a, b) => a - b);
  const q = qty.replace(/^0+(?=\d)/, '');
  return `{"card": ${card}, "moves": [${ids.join(', ')}], "qty": ${JSON.stringify(q)}, "revision": ${revision}}`;
}

export const payloadHash = (card: number, moves: number[], qty: string, revision: number) => sha256Hex(payloadText(card, moves, qty, revision));

/** The version a new card of this code gets: one above the highest loaded version of the code. */
export function nextVersion(cards: { code: string; version: number }[], code: string): number {
  const key = code.trim();
  return cards.filter((c) => c.code === key).reduce((max, c) => Math.max(max, c.version), 0) + 1;
}
