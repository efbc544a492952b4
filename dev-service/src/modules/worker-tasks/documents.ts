// What a worker's step carries besides its quantities: the machine, self-checks, documents and the
// work standard. The workspace's step detail embeds `stepExtras`; the documents are also listed and
// downloaded under the step's own path.

import type { Db } from '../../db/database.ts';
import { notFound } from '../../http/errors.ts';
import type { App } from '../../http/server.ts';
import { formatMilli } from '../wip/milli.ts';
import { callerOf, ownStep, stepMachine } from './access.ts';
import { checkableLots, lotRemaining } from './quality.ts';

export interface StepDocument {
  id: string;
  title: string;
  format: string;
  size: number;
}

const TYPES: Record<string, string> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp', gif: 'image/gif', bmp: 'image/bmp',
  tif: 'image/tiff', tiff: 'image/tiff', pdf: 'application/pdf', stl: 'model/stl', obj: 'model/obj', glb: 'model/gltf-binary',
};

export function stepDocuments(db: Db, step: number): StepDocument[] {
  return (
    db
      .prepare(
        `SELECT d.id, d.kind, d.title, d.format, length(d.content) AS size FROM worker_step_documents l
           JOIN worker_documents d ON d.id = l.document_id WHERE l.step_id = ? ORDER BY d.kind, d.id`,
      )
      .all(step) as { id: number; kind: string; title: string; format: string; size: number }[]
  ).map((d) => ({ id: `${d.kind}-${d.id}`, title: d.title, format: d.format, size: d.size }));
}

/** The lot of a self-check entry; quantities in thousandths as decimal text. */
export interface SelfCheckLot {
  id: number;
  code: string;
  qty: string;
  remaining: string;
}

/**
 * The step's self-checks: on a step with lots ready for control one entry per gate and lot, with what
 * of the lot is still to be passed; otherwise one entry per gate, confirmed once any result passed.
 */
export function stepSelfChecks(db: Db, step: number) {
  const rows = db
    .prepare(
      `SELECT g.id, g.name, g.method, g.checklist, g.require_signature, g.require_photo,
              EXISTS (SELECT 1 FROM quality_inspections q WHERE q.gate_id = g.id AND q.passed = 1) AS confirmed
         FROM step_self_checks g WHERE g.step_id = ? ORDER BY g.id`,
    )
    .all(step) as { id: number; name: string; method: string; checklist: string; require_signature: number; require_photo: number; confirmed: number }[];
  const lots = checkableLots(db, step);
  return rows.flatMap((g) => {
    const gate = {
      gate_id: g.id,
      name: g.name,
      method: g.method,
      checklist: JSON.parse(g.checklist) as string[],
      require_signature: g.require_signature === 1,
      require_photo: g.require_photo === 1,
    };
    if (lots.length === 0) return [{ ...gate, confirmed: g.confirmed === 1, lot: null as SelfCheckLot | null }];
    return lots.map((l) => {
      const remaining = lotRemaining(db, g.id, l);
      return { ...gate, confirmed: remaining === 0, lot: { id: l.id, code: l.code, qty: formatMilli(l.qty_milli), remaining: formatMilli(remaining) } };
    });
  });
}

export function stepEquipment(db: Db, machine: number | null) {
  if (machine === null) return null;
  const e = db
    .prepare(
      `SELECT e.id, e.name, e.inventory_number, c.code, c.name AS model FROM equipment e JOIN work_centers c ON c.id = e.work_center_id WHERE e.id = ?`,
    )
    .get(machine) as { id: number; name: string; inventory_number: string; code: string; model: string } | undefined;
  return e ? { id: e.id, code: e.code, name: e.name, model: e.model, inventory_number: e.inventory_number } : null;
}

/** Lots at the step that a self-check may name. */
export function stepLots(db: Db, step: number) {
  return (db.prepare("SELECT id, code, qty_milli, status FROM order_lots WHERE step_id = ? AND status IN ('good','rework') ORDER BY id").all(step) as
    { id: number; code: string; qty_milli: number; status: string }[]).map((l) => ({
    id: l.id, code: l.code, status: l.status, qty: `${Math.trunc(l.qty_milli / 1000)}.${String(l.qty_milli % 1000).padStart(3, '0')}`.replace(/\.?0+$/, ''),
  }));
}

/** The members of a step detail kept by this module (the workspace merges them into its answer). */
export function stepExtras(db: Db, step: number, workCenter: number | null) {
  const machine =
    workCenter === null ? null : ((db.prepare('SELECT id FROM equipment WHERE work_center_id = ? ORDER BY id LIMIT 1').get(workCenter) as { id: number } | undefined)?.id ?? null);
  const standard = db.prepare('SELECT code, version, title, summary FROM step_standards WHERE step_id = ?').get(step) ?? null;
  return { equipment: stepEquipment(db, machine), self_checks: stepSelfChecks(db, step), documents: stepDocuments(db, step), standard };
}

export function registerDocuments(app: App): void {
  const db = app.db;
  const base = '^/api/me/worker-tasks/([1-9][0-9]{0,15})/';

  app.route('GET', new RegExp(`${base}documents/$`), (ctx) => {
    const step = ownStep(db, callerOf(ctx), Number(ctx.params[0]));
    return { body: { step: step.id, items: stepDocuments(db, step.id) } };
  });

  app.route('GET', new RegExp(`${base}extras/$`), (ctx) => {
    const c = callerOf(ctx);
    const step = ownStep(db, c, Number(ctx.params[0]));
    return {
      body: { step: step.id, organization: c.org, ...stepExtras(db, step.id, step.work_center_id), machine: stepMachine(db, step), lots: stepLots(db, step.id) },
    };
  });

  app.route('GET', new RegExp(`${base}documents/(engineering|standard)/([1-9][0-9]{0,15})/download/$`), (ctx) => {
    const step = ownStep(db, callerOf(ctx), Number(ctx.params[0]));
    const doc = db
      .prepare(
        `SELECT d.format, d.content FROM worker_step_documents l JOIN worker_documents d ON d.id = l.document_id
          WHERE l.step_id = ? AND d.kind = ? AND d.id = ?`,
      )
      .get(step.id, ctx.params[1], Number(ctx.params[2])) as { format: string; content: Buffer } | undefined;
    if (!doc) throw notFound('Документ не найден.');
    const bytes = Buffer.from(doc.content);
    return {
      send: (res) => {
        res.writeHead(200, {
          'Content-Type': TYPES[doc.format.toLowerCase()] ?? 'application/octet-stream',
          'Content-Length': String(bytes.length),
          'Content-Disposition': 'attachment',
          'X-Content-Type-Options': 'nosniff',
          'Cache-Control': 'no-store',
        });
        res.end(ctx.method === 'HEAD' ? undefined : bytes);
      },
    };
  });
}
