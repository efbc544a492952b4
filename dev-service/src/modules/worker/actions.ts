// What the worker's device sends: the start of an operation, quantity facts, andon signals and
// work events, each applied once per key against the member's own operations.

import type { Db } from '../../db/database.ts';
import { HttpError, badRequest, forbidden, notFound } from '../../http/errors.ts';
import { applyKeyedCommand, findReceipt } from '../../http/receipts.ts';
import type { Ctx } from '../../http/server.ts';
import { parse } from '../materials/inputs.ts';
import { QUANTITY_RESOURCE, quantityFactCommand } from '../orders/facts.ts';
import { quantityInput } from '../orders/inputs.ts';
import { stepById } from '../orders/read.ts';
import { complete, start } from '../orders/steps.ts';
import { drivesWorkAt, sitesOf, type Member } from './access.ts';
import { andonPayload, factPayload, hasMachineUsage, startPayload, workEventBody, type WorkEventBody } from './inputs.ts';
import { applyOnce } from './keyed.ts';
import { operationRow, workerStatus, type OperationRow } from './tasks.ts';

const conflict = (detail: string, code: string) => new HttpError(409, { detail, code });

export interface ActionOutcome {
  status: 'applied' | 'already_applied';
  routing?: 'notified' | 'unrouted';
  issue_id?: number;
}

/** An operation of the member's organisation, whoever works on it. */
function operationOf(db: Db, member: Member, step: number): OperationRow {
  const r = operationRow(db, step);
  if (!r || r.organization_id !== member.organization) throw notFound('Операция не найдена.');
  return r;
}

/** An operation of the organisation; `own` requires it to be assigned to the member. */
export function operationFor(db: Db, member: Member, step: number, own: boolean): OperationRow {
  const r = operationOf(db, member, step);
  const mine = member.employee !== null && r.assignee_employee_id === member.employee.id;
  if (own && !mine) throw forbidden('Операция назначена другому исполнителю.');
  if (!own && !mine && !drivesWorkAt(member, r.site_id)) throw forbidden('Нет права выполнять работы по заказам этого завода.');
  return r;
}

function startStep(db: Db, member: Member, payload: unknown, clientId: string, now: number): ActionOutcome {
  const p = parse(startPayload, payload);
  // The operation is checked when the action is first applied: a repeat answers what was applied
  // even after the operation has passed to someone else.
  const { repeated } = applyOnce(db, now, { organization: member.organization, actor: member.user }, clientId, 'step_start', { step_id: p.step_id }, () => {
    const op = operationFor(db, member, p.step_id, true);
    start(db, stepById(db, op.id)!, now);
    return { step: op.id };
  });
  return { status: repeated ? 'already_applied' : 'applied' };
}

function recordFact(ctx: Ctx, member: Member, payload: unknown, clientId: string): ActionOutcome {
  const db = ctx.app.db;
  const p = parse(factPayload, payload);
  // The same body the order card sends to its "quantity/" route, so one key is one fact on both.
  const body = { kind: p.kind, qty: p.qty, source_lot: p.source_lot, reason: p.reason, idempotency_key: clientId };
  const input = parse(quantityInput, body);
  const before = findReceipt(db, QUANTITY_RESOURCE, clientId);
  // A repeat of the member's own fact answers what was applied even after the operation has passed
  // to someone else; the receipt itself is checked against the actor, organisation and body below.
  const repeat = before !== undefined && before.actor_id === member.user && before.organization_id === member.organization;
  const op = repeat ? operationOf(db, member, p.step_id) : operationFor(db, member, p.step_id, false);
  const manage = member.wideManager || sitesOf(member, 'execution', 'execution.manage').has(op.site_id);
  applyKeyedCommand(ctx, quantityFactCommand(db, ctx.app.now, {
    user: member.user, organization: member.organization, manage, step: stepById(db, op.id)!, input, body, scrapNeedsReason: true,
  }));
  return { status: before ? 'already_applied' : 'applied' };
}

/** The master of the centre's workshop who can read personal messages in the organisation, if any. */
function centreMaster(db: Db, organization: number, workCenter: number | null): number | null {
  if (workCenter === null) return null;
  const row = db.prepare(`SELECT e.user_id FROM work_centers c JOIN employees e ON e.workshop_id = c.workshop_id
      JOIN memberships m ON m.user_id = e.user_id AND m.organization_id = e.organization_id
      WHERE c.id = ? AND e.organization_id = ? AND e.user_id IS NOT NULL AND EXISTS (SELECT 1 FROM json_each(m.roles) WHERE value = 'master')
      ORDER BY e.id LIMIT 1`).get(workCenter, organization) as { user_id: number } | undefined;
  return row?.user_id ?? null;
}

function openSignal(db: Db, member: Member, payload: unknown, clientId: string, now: number): ActionOutcome {
  const p = parse(andonPayload, payload);
  const normal = { step_id: p.step_id, title: p.title, description: p.description };
  const { repeated, result } = applyOnce(db, now, { organization: member.organization, actor: member.user }, clientId, 'andon_open', normal, () => {
    const op = operationFor(db, member, p.step_id, true);
    const at = new Date(now).toISOString();
    const title = p.title.trim();
    const signal = Number(db.prepare(`INSERT INTO andon_signals (organization_id, work_center_id, title, status, escalate_after_min, created_at)
      VALUES (?, ?, ?, 'open', 15, ?)`).run(member.organization, op.work_center_id, title, at).lastInsertRowid);
    const master = centreMaster(db, member.organization, op.work_center_id);
    if (master !== null) {
      const who = member.employee?.full_name ?? 'Исполнитель';
      const text = `Заказ ${op.order_number} · ${op.name} · ${op.work_center_name ?? 'участок не указан'}. ${who}: ${p.description.trim() || 'без описания'}`;
      db.prepare('INSERT INTO inbox_messages (organization_id, recipient_id, title, body, created_at) VALUES (?, ?, ?, ?, ?)')
        .run(member.organization, master, `Сигнал Andon: ${title}`, text, at);
    }
    const routing = master !== null ? 'notified' : 'unrouted';
    db.prepare('INSERT INTO andon_signal_sources (signal_id, step_id, description, raised_by, routing) VALUES (?, ?, ?, ?, ?)')
      .run(signal, op.id, p.description, member.user, routing);
    return { issue_id: signal, routing };
  });
  return { status: repeated ? 'already_applied' : 'applied', routing: result.routing as 'notified' | 'unrouted', issue_id: result.issue_id as number };
}

export interface WorkEventAnswer {
  answer: Record<string, unknown>;
  repeated: boolean;
}

/** A work event on the member's own operation, against the revision the device last saw. */
export function applyWorkEvent(db: Db, member: Member, step: number, raw: unknown, now: number, clientId?: string): WorkEventAnswer {
  const body = parse(workEventBody, raw);
  if (hasMachineUsage(raw as Record<string, unknown>)) throw badRequest('Данные станка передаются отдельным действием.');
  if (clientId !== undefined && body.idempotency_key !== clientId) throw badRequest('Ключ события должен совпадать с ключом действия.', { field: 'idempotency_key' });
  const normal = { step_id: step, ...body, reason: body.reason ?? '' };
  const { repeated, result } = applyOnce(db, now, { organization: member.organization, actor: member.user }, body.idempotency_key,
    'operation_work_event', normal, () => transition(db, member, operationFor(db, member, step, true), body, now));
  return { answer: { ...result, repeated }, repeated };
}

const NEXT: Record<WorkEventBody['action'], string[]> = {
  start: ['queue'], pause: ['in_progress'], resume: ['paused', 'blocked'], finish: ['in_progress', 'paused'],
};

function transition(db: Db, member: Member, op: OperationRow, body: WorkEventBody, now: number): Record<string, unknown> {
  const at = Date.parse(body.occurred_at);
  if (at > now + 5 * 60_000) throw new HttpError(422, { detail: 'Время события позже текущего времени сервиса.', code: 'event_in_future' });
  const current = operationRow(db, op.id)!;
  if (current.revision !== body.expected_revision) {
    throw conflict('Состояние операции изменилось. Обновите карточку и повторите действие.', 'stale_revision');
  }
  const status = workerStatus(current);
  if (!NEXT[body.action].includes(status)) throw conflict(`Действие «${body.action}» недопустимо в состоянии «${status}».`, 'wrong_transition');
  const step = stepById(db, op.id)!;
  const iso = new Date(at).toISOString();
  if (body.action === 'start') start(db, step, at);
  else if (body.action === 'pause') db.prepare('UPDATE order_steps SET paused_at = ? WHERE id = ?').run(iso, op.id);
  else if (body.action === 'resume') {
    db.prepare("UPDATE order_steps SET status = 'in_progress', paused_at = NULL, block_title = NULL WHERE id = ?").run(op.id);
  } else {
    if (current.paused_at !== null) db.prepare('UPDATE order_steps SET paused_at = NULL WHERE id = ?').run(op.id);
    complete(db, stepById(db, op.id)!, at);
  }
  const event = Number(db.prepare(`INSERT INTO step_work_events (step_id, action, occurred_at, reason, actor_id, created_at) VALUES (?, ?, ?, ?, ?, ?)`)
    .run(op.id, body.action, iso, body.reason ?? '', member.user, new Date(now).toISOString()).lastInsertRowid);
  const after = operationRow(db, op.id)!;
  return {
    task: { id: op.id, status: workerStatus(after), revision: after.revision },
    event: { id: event, action: body.action, occurred_at: iso },
  };
}

/** Applies one queued action; a refusal is an HttpError and leaves nothing written. */
export function applyOfflineAction(ctx: Ctx, member: Member, action: { client_id: string; action_type: string; payload: Record<string, unknown> }): ActionOutcome {
  const db = ctx.app.db;
  const now = ctx.app.now();
  switch (action.action_type) {
    case 'step_start':
      return startStep(db, member, action.payload, action.client_id, now);
    case 'quantity_fact':
      return recordFact(ctx, member, action.payload, action.client_id);
    case 'andon_open':
      return openSignal(db, member, action.payload, action.client_id, now);
    case 'operation_work_event': {
      const { step_id: step, ...rest } = action.payload;
      if (typeof step !== 'number' || !Number.isSafeInteger(step) || step <= 0) throw badRequest('Поле «step_id»: ожидается номер операции.');
      const { repeated } = applyWorkEvent(db, member, step, rest, now, action.client_id);
      return { status: repeated ? 'already_applied' : 'applied' };
    }
    default:
      throw badRequest(`Неизвестный тип действия: ${action.action_type}.`);
  }
}
