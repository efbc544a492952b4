import type { Db } from '../../db/database.ts';
import { rejectCommand, type Applied } from '../../http/receipts.ts';
import { badRequest } from '../../http/errors.ts';
import { fromMicro, toMicro } from './decimal.ts';
import { cardRow, stepRows, workElements, type CardRow } from './cards.ts';
import { bumpCard } from './rules.ts';
import { newDraft } from './versions.ts';

// Line balancing: the step with the highest load for a batch is the bottleneck; its movable
// elements go to another operation where that operation's work centre is allowed for the element,
// offers the machine kind it needs and the step asks for the competency it needs, as long as the
// receiving step stays below the bottleneck's load.

interface Station {
  step: number;
  workCenter: number | null;
  kinds: Set<string>;
  competencies: Set<number>;
  load: bigint;
}

interface Element {
  id: number;
  step: number;
  name: string;
  load: bigint;
  movable: boolean;
  kind: string | null;
  competency: number | null;
  allowed: number[];
}

function elementLoad(e: Record<string, unknown>, qty: bigint): bigint {
  const d = toMicro(String(e.duration_min));
  switch (e.duration_basis) {
    case 'per_batch':
    case 'setup':
      return d;
    case 'per_cycle': {
      const ref = toMicro(String(e.reference_qty ?? '1'));
      return ref > 0n ? (d * qty * 1_000_000n) / ref : d * qty;
    }
    default:
      return d * qty;
  }
}

function stations(db: Db, card: number, qty: bigint): { stations: Station[]; elements: Element[] } {
  const out: Station[] = [];
  const elements: Element[] = [];
  for (const s of stepRows(db, card)) {
    const f = JSON.parse(s.fields) as Record<string, unknown>;
    if (f.kind !== 'operation' || f.time_model === 'components') continue;
    const wc = (f.work_center as number | null) ?? null;
    const kinds = new Set(wc === null ? [] : (db.prepare('SELECT kind FROM work_center_equipment_kinds WHERE work_center_id = ?').all(wc) as { kind: string }[]).map((r) => r.kind));
    const competencies = new Set((JSON.parse(s.competency_requirements) as { competency: number }[]).map((c) => c.competency));
    let load = 0n;
    for (const e of workElements(db, s.id)) {
      const l = elementLoad(e, qty);
      load += l;
      elements.push({
        id: e.id as number, step: s.id, name: String(e.name), load: l, movable: e.movable === true,
        kind: (e.required_equipment_kind as string | null) ?? null, competency: (e.required_competency as number | null) ?? null,
        allowed: (e.allowed_work_centers as number[]) ?? [],
      });
    }
    out.push({ step: s.id, workCenter: wc, kinds, competencies, load });
  }
  return { stations: out, elements };
}

const fits = (e: Element, to: Station) =>
  to.workCenter !== null && e.allowed.includes(to.workCenter) &&
  (e.kind === null || to.kinds.has(e.kind)) && (e.competency === null || to.competencies.has(e.competency));

export interface Proposal {
  element: number;
  name: string;
  from_step: number;
  to_step: number;
  load_min: string;
}

export function proposals(db: Db, card: number, qty: number): { proposals: Proposal[]; bottleneck: number | null; load_before: string; load_after: string } {
  const { stations: list, elements } = stations(db, card, BigInt(qty));
  if (list.length < 2) return { proposals: [], bottleneck: null, load_before: '0', load_after: '0' };
  const max = () => list.reduce((a, b) => (b.load > a.load ? b : a));
  const bottleneck = max();
  const before = bottleneck.load;
  const out: Proposal[] = [];
  const candidates = elements.filter((e) => e.step === bottleneck.step && e.movable).sort((a, b) => (b.load > a.load ? 1 : b.load < a.load ? -1 : a.id - b.id));
  for (const e of candidates) {
    const targets = list.filter((s) => s !== bottleneck && fits(e, s)).sort((a, b) => (a.load < b.load ? -1 : a.load > b.load ? 1 : a.step - b.step));
    const to = targets[0];
    if (!to || to.load + e.load >= bottleneck.load) continue;
    to.load += e.load;
    bottleneck.load -= e.load;
    out.push({ element: e.id, name: e.name, from_step: e.step, to_step: to.step, load_min: fromMicro(e.load) });
  }
  return { proposals: out, bottleneck: bottleneck.step, load_before: fromMicro(before), load_after: fromMicro(max().load) };
}

/**
 * Applies chosen moves in one draft: the card itself when it is a draft, else a new inactive
 * draft version (the published one never changes).
 */
export function applyMoves(db: Db, card: CardRow, revision: number, qty: number, moves: number[], now: string): Applied {
  if (card.revision !== revision) throw rejectCommand('Техкарта уже изменилась. Пересчитайте переносы.', 'stale_card_revision');
  if (card.status === 'archived') throw rejectCommand('Архивную версию не балансируют.', 'archived_card');
  const offered = new Map(proposals(db, card.id, qty).proposals.map((p) => [p.element, p]));
  const unique = [...new Set(moves)];
  if (unique.length === 0) throw badRequest('Выберите хотя бы один перенос.', { field: 'moves' });
  for (const m of unique) if (!offered.has(m)) throw rejectCommand(`Перенос элемента №${m} больше не безопасен.`, 'unsafe_move');
  let draft = card.id;
  let stepMap = new Map<number, number>();
  if (card.status !== 'draft') {
    const made = newDraft(db, card, 'clone', now);
    draft = made.id;
    stepMap = made.steps;
  }
  // Copied elements sit at the same places among their copied steps' elements.
  const copyOf = new Map<number, number>();
  const ids = (step: number | undefined) =>
    (db.prepare('SELECT id FROM operation_work_elements WHERE step_id = ? ORDER BY sequence, id').all(step) as { id: number }[]).map((r) => r.id);
  for (const [from, to] of stepMap) ids(from).forEach((id, i) => copyOf.set(id, ids(to)[i]));
  for (const m of unique) {
    const p = offered.get(m)!;
    const element = draft === card.id ? m : copyOf.get(m)!;
    const step = draft === card.id ? p.to_step : stepMap.get(p.to_step)!;
    db.prepare('UPDATE operation_work_elements SET step_id = ? WHERE id = ?').run(step, element);
  }
  if (draft === card.id) bumpCard(db, card.id);
  const made = cardRow(db, draft)!;
  return {
    result: { card: card.id, draft_card: draft, moves: unique.sort((a, b) => a - b), qty, revision: made.revision },
    targetId: card.id,
  };
}
