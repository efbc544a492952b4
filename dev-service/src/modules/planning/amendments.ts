// A plant's change of its part ("slice") of a general plan: the plant works in a copy of its slice
// (a plan of the plant), submits it, another person approves or rejects it, and an approved change is
// published into the general plan. Every command carries a key; its receipt is kept, and a repeated
// key answers from the receipt without writing again.

import type { Db } from '../../db/database.ts';
import { bodyHash } from '../../http/canonical.ts';
import { HttpError, badRequest, forbidden, notFound } from '../../http/errors.ts';
import type { Calculation } from './engine.ts';
import { createPlan, planLinks, planRow, recompute, type PlanRow } from './rules.ts';
import { mayManage, mayPublish, type PlanningAccess } from './access.ts';

export const REASON_MAX = 4000;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const conflict = (detail: string, code?: string) => new HttpError(409, code ? { detail, code } : { detail });

export interface AmendmentRow {
  id: number;
  organization_id: number;
  actor_id: number;
  parent_plan_id: number;
  site_id: number;
  base_revision_id: number;
  draft_plan_id: number;
  state: 'editing' | 'submitted' | 'approved' | 'rejected' | 'published';
  reason: string;
  before_json: string;
  proposal_json: string | null;
  calculated_revision_id: number | null;
  receipt_command_id: string | null;
  submit_command_id: string | null;
  submitted_by: number | null;
  submit_body_hash: string | null;
  decided_by: number | null;
  created_at: string;
}

interface RevisionRow { id: number; result: string }

function publishedRevision(db: Db, plan: number): RevisionRow | undefined {
  return db.prepare('SELECT id, result FROM plan_revisions WHERE plan_id = ? AND published_number IS NOT NULL ORDER BY published_number DESC LIMIT 1')
    .get(plan) as RevisionRow | undefined;
}

function latestRevision(db: Db, plan: number): RevisionRow | undefined {
  return db.prepare('SELECT id, result FROM plan_revisions WHERE plan_id = ? ORDER BY id DESC LIMIT 1').get(plan) as RevisionRow | undefined;
}

/** Orders of the plan that belong to the plant. */
function siteOrders(db: Db, plan: number, site: number): number[] {
  return (db.prepare(`SELECT l.order_id FROM plan_order_links l JOIN production_orders o ON o.id = l.order_id
      WHERE l.plan_id = ? AND o.site_id = ? ORDER BY l.order_id`).all(plan, site) as { order_id: number }[]).map((r) => r.order_id);
}

/** The plant's part of a plan as calculated in one revision. */
export function sliceContent(db: Db, plan: PlanRow, revision: RevisionRow | undefined, site: number) {
  const calc: Calculation = revision ? JSON.parse(revision.result) : { operations: [], warnings: [], bom_tree: [] };
  const ops = new Map<string, { id: number; op_key: string; name: string; order_id: number; start: string; end: string; work_center_id: number; equipment_id: number | null }>();
  for (const o of calc.operations) {
    if (o.site_id !== site) continue;
    const have = ops.get(o.op_key);
    if (!have) {
      ops.set(o.op_key, { id: o.id, op_key: o.op_key, name: o.name, order_id: o.order, start: o.early_start, end: o.early_finish, work_center_id: o.work_center, equipment_id: o.equipment });
    } else {
      if (o.early_start < have.start) have.start = o.early_start;
      if (o.early_finish > have.end) have.end = o.early_finish;
    }
  }
  const orders = siteOrders(db, plan.id, site);
  const stepsOf = `SELECT s.id FROM order_steps s JOIN production_orders o ON o.id = s.order_id WHERE o.site_id = ?`;
  return {
    operations: [...ops.values()],
    manual_works: (db.prepare(`SELECT m.id, m.name, m.start_at, m.end_at FROM plan_manual_works m
        JOIN work_centers c ON c.id = m.work_center_id JOIN workshops w ON w.id = c.workshop_id
        WHERE m.plan_id = ? AND w.site_id = ? ORDER BY m.start_at, m.id`).all(plan.id, site) as { id: number; name: string; start_at: string; end_at: string }[])
      .map((m) => ({ id: m.id, title: m.name, start: m.start_at, end: m.end_at })),
    order_ids: orders,
    pins: (db.prepare(`SELECT step_id, pinned_start FROM plan_pins WHERE plan_id = ? AND step_id IN (${stepsOf}) ORDER BY step_id`)
      .all(plan.id, site) as { step_id: number; pinned_start: string }[]).map((p) => ({ op_key: `step:${p.step_id}`, pinned_start: p.pinned_start })),
    equipment: (db.prepare(`SELECT step_id, machine_id FROM plan_machine_overrides WHERE plan_id = ? AND step_id IN (${stepsOf}) ORDER BY step_id`)
      .all(plan.id, site) as { step_id: number; machine_id: number }[]).map((e) => ({ op_key: `step:${e.step_id}`, equipment_id: e.machine_id })),
  };
}

/** Digest of what the working copy holds now; any change to it (and any new calculation) changes the digest. */
export function draftFingerprint(db: Db, draft: PlanRow): string {
  const pins = db.prepare('SELECT step_id, pinned_start FROM plan_pins WHERE plan_id = ? ORDER BY step_id').all(draft.id);
  const machines = db.prepare('SELECT step_id, machine_id FROM plan_machine_overrides WHERE plan_id = ? ORDER BY step_id').all(draft.id);
  const works = db.prepare('SELECT id, start_at, end_at FROM plan_manual_works WHERE plan_id = ? ORDER BY id').all(draft.id);
  return bodyHash({ plan: draft.id, mode: draft.mode, orders: planLinks(db, draft.id), pins, machines, works, revision: latestRevision(db, draft.id)?.id ?? null });
}

/** The general plans that hold orders of the plant and have a published revision. */
export function slicesOf(db: Db, organization: number, site: number, limit = 50) {
  const plans = db.prepare(`SELECT p.* FROM production_plans p WHERE p.organization_id = ? AND p.site_id IS NULL AND p.is_active = 1
      AND NOT EXISTS (SELECT 1 FROM plan_site_amendments a WHERE a.draft_plan_id = p.id)
      AND EXISTS (SELECT 1 FROM plan_order_links l JOIN production_orders o ON o.id = l.order_id WHERE l.plan_id = p.id AND o.site_id = ?)
      ORDER BY p.id`).all(organization, site) as PlanRow[];
  const items = plans.flatMap((p) => {
    const base = publishedRevision(db, p.id);
    return base ? [{
      parent_plan_id: p.id, base_revision_id: base.id, name: p.name, request_required: true, can_edit_directly: false,
      slice_url: `/api/plans/${p.id}/site-slice/${site}/`,
    }] : [];
  });
  return { organization_id: organization, site_id: site, items: items.slice(0, limit), has_more: items.length > limit };
}

export function sliceOf(db: Db, plan: PlanRow, site: number) {
  if (plan.site_id !== null) throw notFound('План завода не делится на части заводов.');
  const base = publishedRevision(db, plan.id);
  if (!base || siteOrders(db, plan.id, site).length === 0) throw notFound('В подтверждённом общем плане нет части этого завода.');
  return {
    organization_id: plan.organization_id, site_id: site, parent_plan_id: plan.id, request_required: true, can_edit_directly: false,
    name: plan.name, base_revision_id: base.id, ...sliceContent(db, plan, base, site),
  };
}

export function amendmentRow(db: Db, organization: number, id: number): AmendmentRow {
  const row = db.prepare('SELECT * FROM plan_site_amendments WHERE id = ? AND organization_id = ?').get(id, organization) as AmendmentRow | undefined;
  if (!row) throw notFound('Изменение плана не найдено.');
  return row;
}

/** The change of which this plan is the working copy, if any. */
export function amendmentOfDraft(db: Db, plan: number): AmendmentRow | undefined {
  return db.prepare('SELECT * FROM plan_site_amendments WHERE draft_plan_id = ?').get(plan) as AmendmentRow | undefined;
}

/** Changes to a working copy are open only to its author while the change is being edited. */
export function checkDraftEditable(db: Db, access: PlanningAccess, plan: PlanRow): void {
  const a = amendmentOfDraft(db, plan.id);
  if (!a) return;
  if (a.actor_id !== access.user) throw forbidden('Рабочую редакцию меняет только её автор.');
  if (a.state !== 'editing') throw conflict('Рабочая редакция уже передана на согласование; изменения закрыты.');
}

const mayDecide = (access: PlanningAccess, a: AmendmentRow) =>
  a.actor_id !== access.user && (access.scope === 'organization' ? mayManage(access, a.site_id) : mayPublish(access, a.site_id));

export function amendmentJson(db: Db, access: PlanningAccess, a: AmendmentRow): Record<string, unknown> {
  const draft = planRow(db, a.organization_id, a.draft_plan_id);
  const own = a.actor_id === access.user;
  return {
    id: a.id, organization_id: a.organization_id, actor_id: a.actor_id, parent_plan_id: a.parent_plan_id, site_id: a.site_id,
    base_revision_id: a.base_revision_id, draft_plan_id: a.draft_plan_id, draft_fingerprint: draftFingerprint(db, draft),
    state: a.state, published: a.state === 'published',
    can_edit: own && a.state === 'editing',
    can_submit: own && a.state === 'editing',
    can_decide: a.state === 'submitted' && mayDecide(access, a),
    can_publish: a.state === 'approved' && mayDecide(access, a),
    reason: a.reason, before: JSON.parse(a.before_json), proposal: a.proposal_json === null ? null : JSON.parse(a.proposal_json),
    receipt: a.receipt_command_id === null ? null : { calculated_revision_id: a.calculated_revision_id, command_id: a.receipt_command_id },
    submit_command_id: a.submit_command_id, submitted_by: a.submitted_by, submit_body_hash: a.submit_body_hash, created_at: a.created_at,
  };
}

export function amendmentsOf(db: Db, access: PlanningAccess, site: number): Record<string, unknown>[] {
  return (db.prepare('SELECT * FROM plan_site_amendments WHERE organization_id = ? AND site_id = ? ORDER BY id').all(access.organization, site) as AmendmentRow[])
    .map((a) => amendmentJson(db, access, a));
}

// --- commands ----------------------------------------------------------------------------------

export type Purpose = 'amendment.create' | 'amendment.submit' | 'amendment.approve' | 'amendment.reject' | 'amendment.publish';

function readKey(body: Record<string, unknown>): string {
  if (typeof body.command_id !== 'string' || !UUID.test(body.command_id)) {
    throw badRequest('Поле «command_id»: ожидается ключ команды (UUID версии 4).', { field: 'command_id' });
  }
  return body.command_id;
}

function readReason(body: Record<string, unknown>): string {
  const reason = typeof body.reason === 'string' ? body.reason.trim() : '';
  if (!reason) throw badRequest('Укажите причину.', { field: 'reason' });
  if (reason.length > REASON_MAX) throw badRequest(`Причина длиннее ${REASON_MAX} символов.`, { field: 'reason' });
  return reason;
}

const positiveField = (body: Record<string, unknown>, name: string): number => {
  const v = body[name];
  if (typeof v !== 'number' || !Number.isSafeInteger(v) || v <= 0) throw badRequest(`Поле «${name}»: ожидается положительный номер.`, { field: name });
  return v;
};

/** A key seen before: the same command answers from its receipt; another command under that key is refused. */
function replayed(db: Db, access: PlanningAccess, key: string, purpose: Purpose, hash: string): AmendmentRow | null {
  const seen = db.prepare('SELECT * FROM plan_site_amendment_commands WHERE command_id = ?').get(key) as
    { organization_id: number; actor_id: number; purpose: string; body_hash: string; amendment_id: number } | undefined;
  if (!seen) return null;
  if (seen.organization_id !== access.organization || seen.actor_id !== access.user || seen.purpose !== purpose || seen.body_hash !== hash) {
    throw conflict('Ключ команды уже использован для другой команды.', 'command_key_reused');
  }
  return amendmentRow(db, access.organization, seen.amendment_id);
}

function record(db: Db, access: PlanningAccess, a: AmendmentRow, key: string, purpose: Purpose, target: number, hash: string,
  extra: { reason?: string | null; published?: boolean; revision_id?: number | null } = {}): void {
  const receipt = {
    state: 'committed', command_id: key, actor_id: access.user, organization_id: a.organization_id, site_id: a.site_id,
    parent_plan_id: a.parent_plan_id, purpose, target_id: target, action: purpose.slice('amendment.'.length), amendment_id: a.id,
    body_hash: hash, reason: extra.reason ?? null, published: extra.published ?? false, other_sites_unchanged: true,
    revision_id: extra.revision_id ?? null,
  };
  db.prepare(`INSERT INTO plan_site_amendment_commands (command_id, organization_id, actor_id, site_id, amendment_id, purpose, body_hash, receipt)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?)`).run(key, a.organization_id, access.user, a.site_id, a.id, purpose, hash, JSON.stringify(receipt));
}

export function commandReceipt(db: Db, access: PlanningAccess, key: string, site: number): Record<string, unknown> {
  const row = db.prepare('SELECT * FROM plan_site_amendment_commands WHERE command_id = ? AND organization_id = ? AND site_id = ? AND actor_id = ?')
    .get(key, access.organization, site, access.user) as { receipt: string } | undefined;
  if (!row) throw notFound('Команда не найдена.');
  return JSON.parse(row.receipt);
}

export function createAmendment(db: Db, access: PlanningAccess, body: Record<string, unknown>, nowMs: number): AmendmentRow {
  const key = readKey(body);
  const parentId = positiveField(body, 'parent_plan_id');
  const site = positiveField(body, 'site_id');
  const expected = positiveField(body, 'expected_revision_id');
  const hash = bodyHash(body);
  const again = replayed(db, access, key, 'amendment.create', hash);
  if (again) return again;
  if (access.scope !== 'site' || site !== access.site) throw forbidden('Рабочую редакцию создаёт планировщик выбранного завода.');
  if (!mayManage(access, site)) throw forbidden('Нет права управлять планированием этого завода.');
  const parent = planRow(db, access.organization, parentId);
  const slice = sliceOf(db, parent, site);
  if (slice.base_revision_id !== expected) throw conflict('Общий план опубликован в другой редакции. Перечитайте список.', 'stale_revision');
  if (db.prepare(`SELECT 1 FROM plan_site_amendments WHERE parent_plan_id = ? AND site_id = ? AND state IN ('editing','submitted','approved')`).get(parent.id, site)) {
    throw conflict('Для этого завода уже открыто изменение этого общего плана.');
  }
  const created = new Date(nowMs).toISOString();
  const draft = createPlan(db, access.organization, {
    name: `${parent.name} · рабочая редакция завода`, horizon_start: parent.horizon_start, horizon_end: parent.horizon_end,
    mode: parent.mode, site, order_ids: slice.order_ids,
  }, created);
  db.prepare(`INSERT INTO plan_pins (plan_id, step_id, pinned_start, note) SELECT ?, p.step_id, p.pinned_start, p.note FROM plan_pins p
      JOIN order_steps s ON s.id = p.step_id JOIN production_orders o ON o.id = s.order_id WHERE p.plan_id = ? AND o.site_id = ?`).run(draft.id, parent.id, site);
  db.prepare(`INSERT INTO plan_machine_overrides (plan_id, step_id, machine_id) SELECT ?, m.step_id, m.machine_id FROM plan_machine_overrides m
      JOIN order_steps s ON s.id = m.step_id JOIN production_orders o ON o.id = s.order_id WHERE m.plan_id = ? AND o.site_id = ?`).run(draft.id, parent.id, site);
  recompute(db, draft, draft.mode, nowMs);
  const { operations, manual_works, order_ids, pins, equipment } = slice;
  const id = Number(db.prepare(`INSERT INTO plan_site_amendments (organization_id, actor_id, parent_plan_id, site_id, base_revision_id, draft_plan_id,
      before_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(access.organization, access.user, parent.id, site, expected, draft.id, JSON.stringify({ operations, manual_works, order_ids, pins, equipment }), created)
    .lastInsertRowid);
  const a = amendmentRow(db, access.organization, id);
  record(db, access, a, key, 'amendment.create', parent.id, hash);
  return a;
}

function checkFingerprint(db: Db, a: AmendmentRow, body: Record<string, unknown>): void {
  if (typeof body.expected_fingerprint !== 'string' || !/^[0-9a-f]{64}$/.test(body.expected_fingerprint)) {
    throw badRequest('Поле «expected_fingerprint»: ожидается отпечаток редакции.', { field: 'expected_fingerprint' });
  }
  if (body.expected_fingerprint !== draftFingerprint(db, planRow(db, a.organization_id, a.draft_plan_id))) {
    throw conflict('Рабочая редакция изменилась. Перечитайте изменение.', 'stale_fingerprint');
  }
}

export function submitAmendment(db: Db, access: PlanningAccess, id: number, body: Record<string, unknown>): AmendmentRow {
  const key = readKey(body);
  const hash = bodyHash(body);
  const again = replayed(db, access, key, 'amendment.submit', hash);
  if (again) return again;
  const a = amendmentRow(db, access.organization, id);
  const reason = readReason(body);
  if (a.actor_id !== access.user) throw forbidden('Передать на согласование может только автор рабочей редакции.');
  if (a.state !== 'editing') throw conflict('Изменение уже передано на согласование.');
  checkFingerprint(db, a, body);
  const draft = planRow(db, a.organization_id, a.draft_plan_id);
  const revision = latestRevision(db, draft.id);
  if (!revision) throw conflict('Рассчитайте рабочую редакцию перед передачей на согласование.');
  if ((JSON.parse(revision.result) as Calculation).warnings.some((w) => w.blocking)) {
    throw conflict('Расчёт рабочей редакции содержит блокирующие предупреждения.');
  }
  db.prepare(`UPDATE plan_site_amendments SET state = 'submitted', reason = ?, proposal_json = ?, calculated_revision_id = ?, receipt_command_id = ?,
      submit_command_id = ?, submitted_by = ?, submit_body_hash = ? WHERE id = ?`)
    .run(reason, JSON.stringify(sliceContent(db, draft, revision, a.site_id)), revision.id, key, key, access.user, hash, a.id);
  const fresh = amendmentRow(db, access.organization, a.id);
  record(db, access, fresh, key, 'amendment.submit', a.id, hash, { reason });
  return fresh;
}

export function decideAmendment(db: Db, access: PlanningAccess, id: number, body: Record<string, unknown>): AmendmentRow {
  const key = readKey(body);
  if (body.action !== 'approve' && body.action !== 'reject') throw badRequest('Поле «action»: ожидается approve или reject.', { field: 'action' });
  const purpose: Purpose = body.action === 'approve' ? 'amendment.approve' : 'amendment.reject';
  const hash = bodyHash(body);
  const again = replayed(db, access, key, purpose, hash);
  if (again) return again;
  const a = amendmentRow(db, access.organization, id);
  const reason = readReason(body);
  if (a.actor_id === access.user) throw forbidden('Автор запроса не принимает решение по собственному изменению.');
  if (!mayDecide(access, a)) throw forbidden('Нет права решать по изменениям этого завода.');
  if (a.state !== 'submitted') throw conflict('Решение принимается только по переданному на согласование изменению.');
  checkFingerprint(db, a, body);
  db.prepare('UPDATE plan_site_amendments SET state = ?, reason = ?, receipt_command_id = ?, decided_by = ? WHERE id = ?')
    .run(body.action === 'approve' ? 'approved' : 'rejected', reason, key, access.user, a.id);
  const fresh = amendmentRow(db, access.organization, a.id);
  record(db, access, fresh, key, purpose, a.id, hash, { reason });
  return fresh;
}

/** Publishes the approved working copy and carries the plant's pins and machine choices into the general plan. */
export function publishAmendment(db: Db, access: PlanningAccess, id: number, body: Record<string, unknown>, nowMs: number): AmendmentRow {
  const key = readKey(body);
  const expected = positiveField(body, 'expected_revision_id');
  const hash = bodyHash(body);
  const again = replayed(db, access, key, 'amendment.publish', hash);
  if (again) return again;
  const a = amendmentRow(db, access.organization, id);
  if (a.actor_id === access.user) throw forbidden('Автор запроса не публикует собственное изменение.');
  if (!mayDecide(access, a)) throw forbidden('Нет права публиковать изменения этого завода.');
  if (a.state !== 'approved') throw conflict('Опубликовать можно только одобренное изменение.');
  if (a.calculated_revision_id !== expected) throw conflict('Одобрена другая редакция расчёта.', 'stale_revision');
  const site = a.site_id;
  // The plant's orders of the general plan become those of the working copy; other plants' orders stay.
  const kept = new Set(planLinks(db, a.draft_plan_id));
  for (const o of siteOrders(db, a.parent_plan_id, site)) {
    if (!kept.has(o)) db.prepare('DELETE FROM plan_order_links WHERE plan_id = ? AND order_id = ?').run(a.parent_plan_id, o);
  }
  for (const o of kept) db.prepare('INSERT OR IGNORE INTO plan_order_links (plan_id, order_id) VALUES (?, ?)').run(a.parent_plan_id, o);
  const steps = 'SELECT s.id FROM order_steps s JOIN production_orders o ON o.id = s.order_id WHERE o.site_id = ?';
  db.prepare(`DELETE FROM plan_pins WHERE plan_id = ? AND step_id IN (${steps})`).run(a.parent_plan_id, site);
  db.prepare(`INSERT INTO plan_pins (plan_id, step_id, pinned_start, note) SELECT ?, step_id, pinned_start, note FROM plan_pins
      WHERE plan_id = ? AND step_id IN (SELECT s.id FROM order_steps s JOIN plan_order_links l ON l.order_id = s.order_id WHERE l.plan_id = ?)`)
    .run(a.parent_plan_id, a.draft_plan_id, a.parent_plan_id);
  db.prepare(`DELETE FROM plan_machine_overrides WHERE plan_id = ? AND step_id IN (${steps})`).run(a.parent_plan_id, site);
  db.prepare(`INSERT INTO plan_machine_overrides (plan_id, step_id, machine_id) SELECT ?, step_id, machine_id FROM plan_machine_overrides
      WHERE plan_id = ? AND step_id IN (SELECT s.id FROM order_steps s JOIN plan_order_links l ON l.order_id = s.order_id WHERE l.plan_id = ?)`)
    .run(a.parent_plan_id, a.draft_plan_id, a.parent_plan_id);
  // The working copy's approved calculation becomes its published version; the general plan gets a new draft
  // calculation, and its own publication stays a separate act.
  const next = ((db.prepare('SELECT MAX(published_number) AS n FROM plan_revisions WHERE plan_id = ?').get(a.draft_plan_id) as { n: number | null }).n ?? 0) + 1;
  db.prepare('UPDATE plan_revisions SET published_number = ?, published_at = ? WHERE id = ?').run(next, new Date(nowMs).toISOString(), expected);
  const parent = planRow(db, a.organization_id, a.parent_plan_id);
  recompute(db, parent, parent.mode, nowMs);
  db.prepare("UPDATE plan_site_amendments SET state = 'published', receipt_command_id = ? WHERE id = ?").run(key, a.id);
  const fresh = amendmentRow(db, access.organization, a.id);
  record(db, access, fresh, key, 'amendment.publish', a.id, hash, { published: true, revision_id: expected });
  return fresh;
}
