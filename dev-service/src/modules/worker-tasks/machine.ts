// Machine records of a worker's step: run/stop observations in sequence per machine, the
// reconciliation of attempts whose outcome the device never learned, the machine's production
// metrics policy and declared machine ideals of work elements.

import { createHash } from 'node:crypto';
import type { Db } from '../../db/database.ts';
import { canonicalJson } from '../../http/canonical.ts';
import { badRequest, HttpError, notFound } from '../../http/errors.ts';
import { requireCommandKey } from '../../http/receipts.ts';
import type { App, Ctx } from '../../http/server.ts';
import { requireObject, type JsonObject } from '../../http/validate.ts';
import { machineOf, requireRead } from '../equipment/access.ts';
import { applyOnce, callerOf, ownStep, positiveId, stepMachine, type Caller } from './access.ts';

/** An attempt younger than this may still be on its way; it is not reconciled yet. */
export const EXPIRY_MS = 5 * 60_000;
const ACTIVE = ['in_progress', 'blocked', 'paused'];
const PURPOSE = 'expired_physical_intent_v1';
const CLIENT_KEY = /^[A-Za-z0-9-]{8,128}$/;

function onlyMembers(body: JsonObject, allowed: string[]): void {
  const unknown = Object.keys(body).filter((k) => !allowed.includes(k));
  if (unknown.length > 0) throw badRequest(`Неизвестные поля: ${unknown.join(', ')}.`);
}

function instant(value: unknown, field: string): string {
  if (typeof value !== 'string' || value.length > 40 || Number.isNaN(Date.parse(value)) || !/(?:[zZ]|[+-]\d{2}:?\d{2})$/.test(value)) {
    throw badRequest(`Поле «${field}»: ожидается время с часовым поясом.`, { field });
  }
  return value;
}

function lastSequence(db: Db, equipment: number): number {
  return (db.prepare('SELECT COALESCE(MAX(sequence), 0) AS n FROM machine_observations WHERE equipment_id = ?').get(equipment) as { n: number }).n;
}

function observationAnswer(db: Db, id: number) {
  return db
    .prepare(`SELECT id, organization_id AS organization, step_id AS step, equipment_id AS equipment, state, reason, observed_at, sequence,
                     idempotency_key FROM machine_observations WHERE id = ?`)
    .get(id);
}

/**
 * Where the attempt's own key shows up when it was recorded, per mode, with who recorded it: a key
 * recorded by another user or in another organisation is not the caller's to read.
 */
function recordedUnder(db: Db, mode: string, key: string): { actor: number; organization: number; receipt: unknown } | null {
  if (mode === 'stop') {
    const row = db.prepare('SELECT id, actor_id, organization_id FROM machine_observations WHERE idempotency_key = ?').get(key) as
      | { id: number; actor_id: number; organization_id: number }
      | undefined;
    return row ? { actor: row.actor_id, organization: row.organization_id, receipt: observationAnswer(db, row.id) } : null;
  }
  if (mode === 'quantity') {
    const fact = db
      .prepare(
        `SELECT f.id, f.step_id AS step, f.kind, f.qty_milli, f.idempotency_key, f.actor_id, o.organization_id FROM order_step_quantity_facts f
           JOIN order_steps s ON s.id = f.step_id JOIN production_orders o ON o.id = s.order_id WHERE f.idempotency_key = ?`,
      )
      .get(key) as { actor_id: number; organization_id: number; [k: string]: unknown } | undefined;
    if (fact) {
      const { actor_id, organization_id, ...receipt } = fact;
      return { actor: actor_id, organization: organization_id, receipt };
    }
  }
  // Work events (and offline facts) are applied under their client key in the workspace's receipts.
  const row = db.prepare('SELECT client_id AS idempotency_key, action_type, result, actor_id, organization_id FROM offline_action_receipts WHERE client_id = ?').get(key) as
    | { idempotency_key: string; action_type: string; result: string; actor_id: number; organization_id: number }
    | undefined;
  return row
    ? { actor: row.actor_id, organization: row.organization_id, receipt: { idempotency_key: row.idempotency_key, action_type: row.action_type, result: JSON.parse(row.result) as unknown } }
    : null;
}

function reconcile(ctx: Ctx, c: Caller, body: JsonObject) {
  const db = ctx.app.db;
  onlyMembers(body, ['action', 'mode', 'step', 'equipment', 'original']);
  const mode = body.mode;
  if (mode !== 'work' && mode !== 'stop' && mode !== 'quantity') throw badRequest('Поле «mode»: ожидается work, stop или quantity.', { field: 'mode' });
  const stepId = positiveId(body.step, 'step');
  const equipment = positiveId(body.equipment, 'equipment');
  const original = body.original;
  if (!original || typeof original !== 'object' || Array.isArray(original)) throw badRequest('Поле «original»: ожидается исходное тело действия.', { field: 'original' });
  const o = original as JsonObject;
  const key = o.idempotency_key ?? o.client_id;
  if (typeof key !== 'string' || !CLIENT_KEY.test(key)) throw badRequest('В исходном действии нет ключа команды.', { field: 'original' });
  const at = instant(o.observed_at ?? o.occurred_at, 'original.observed_at');
  const base = { purpose: PURPOSE, actor: c.user, organization: c.org, mode, step: stepId, equipment, idempotency_key: key, original_at: at };

  const recorded = recordedUnder(db, mode, key);
  if (recorded) {
    if (recorded.actor !== c.user || recorded.organization !== c.org) throw notFound('Исходное действие не найдено.');
    return { ...base, outcome: 'recorded', receipt: recorded.receipt };
  }
  const gap = db.prepare('SELECT fingerprint, actor_id, organization_id FROM machine_observation_gaps WHERE idempotency_key = ?').get(key) as
    | { fingerprint: string; actor_id: number; organization_id: number }
    | undefined;
  if (gap) {
    if (gap.actor_id !== c.user || gap.organization_id !== c.org) throw notFound('Исходное действие не найдено.');
    return { ...base, outcome: 'expired_not_recorded', fingerprint: gap.fingerprint };
  }
  const step = ownStep(db, c, stepId);
  if (!ACTIVE.includes(step.status) || stepMachine(db, step) !== equipment) return { ...base, outcome: 'inactive_context' };
  if (ctx.app.now() - Date.parse(at) < EXPIRY_MS) {
    throw new HttpError(409, { detail: 'Попытка ещё не просрочена: дождитесь ответа исходной команды.', reason: 'not_expired' });
  }
  const fingerprint = createHash('sha256').update(canonicalJson(o), 'utf8').digest('hex');
  db.prepare(
    `INSERT INTO machine_observation_gaps (idempotency_key, organization_id, actor_id, mode, step_id, equipment_id, observed_at, fingerprint, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(key, c.org, c.user, mode, stepId, equipment, new Date(Date.parse(at)).toISOString(), fingerprint, new Date(ctx.app.now()).toISOString());
  return { ...base, outcome: 'expired_not_recorded', fingerprint };
}

function observe(ctx: Ctx, c: Caller, body: JsonObject) {
  const db = ctx.app.db;
  onlyMembers(body, ['action', 'state', 'step', 'equipment', 'observed_at', 'reason', 'expected_sequence', 'idempotency_key']);
  const state = body.state;
  if (state !== 'run' && state !== 'stop') throw badRequest('Поле «state»: ожидается run или stop.', { field: 'state' });
  const stepId = positiveId(body.step, 'step');
  const equipment = positiveId(body.equipment, 'equipment');
  const at = instant(body.observed_at, 'observed_at');
  const reason = typeof body.reason === 'string' ? body.reason.trim() : null;
  if (reason === null || reason.length > 500) throw badRequest('Поле «reason»: ожидается текст до 500 символов.', { field: 'reason' });
  if (state === 'stop' && reason === '') throw badRequest('Укажите причину остановки.', { field: 'reason' });
  const expected = body.expected_sequence;
  if (typeof expected !== 'number' || !Number.isSafeInteger(expected) || expected < 0) {
    throw badRequest('Поле «expected_sequence»: ожидается номер последнего наблюдения станка.', { field: 'expected_sequence' });
  }
  const key = requireCommandKey(body, 'idempotency_key');
  if (Date.parse(at) > ctx.app.now() + EXPIRY_MS) throw badRequest('Время наблюдения ещё не наступило.', { field: 'observed_at' });
  const step = ownStep(db, c, stepId);
  if (stepMachine(db, step) !== equipment) throw notFound('Станок не относится к этой операции.');
  return applyOnce(ctx, {
    resource: 'machine-observations',
    action: 'machine_observation',
    scope: { actor: c.user, organization: c.org, site: step.site_id },
    key,
    body,
    target: { step: step.id, equipment },
    targetId: equipment,
    status: 201,
    answer: 'result',
    apply: () => {
      if (db.prepare('SELECT 1 FROM machine_observation_gaps WHERE idempotency_key = ?').get(key)) {
        throw new HttpError(409, { detail: 'Эта попытка уже сверена как непроведённая. Новое наблюдение — отдельное действие.', reason: 'reconciled_gap' });
      }
      if (!ACTIVE.includes(step.status)) throw new HttpError(409, { detail: 'Операция не в работе.', reason: 'inactive_step' });
      const last = lastSequence(db, equipment);
      if (last !== expected) throw new HttpError(409, { detail: 'Наблюдения станка изменились. Обновите данные.', reason: 'stale_sequence', sequence: last });
      const id = Number(
        db.prepare(
          `INSERT INTO machine_observations (organization_id, actor_id, step_id, equipment_id, state, reason, observed_at, sequence, idempotency_key, created_at)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        ).run(c.org, c.user, step.id, equipment, state, reason, new Date(Date.parse(at)).toISOString(), last + 1, key, new Date(ctx.app.now()).toISOString())
          .lastInsertRowid,
      );
      return { result: observationAnswer(db, id) };
    },
  });
}

function policyOf(db: Db, equipment: number) {
  const row = db.prepare('SELECT basis, revision, updated_at FROM production_metrics_policies WHERE equipment_id = ?').get(equipment) as
    | { basis: string; revision: number; updated_at: string }
    | undefined;
  return { equipment, basis: row?.basis ?? null, revision: row?.revision ?? 0, updated_at: row?.updated_at ?? null };
}

function elementOf(db: Db, c: Caller, id: number): number {
  // An element is reached through one of the caller's own steps made from it.
  const row = db
    .prepare(
      `SELECT s.id FROM order_steps s JOIN production_orders o ON o.id = s.order_id JOIN employees e ON e.id = s.assignee_employee_id
        WHERE s.source_element_id = ? AND o.organization_id = ? AND e.user_id = ? LIMIT 1`,
    )
    .get(id, c.org, c.user);
  if (!row || !db.prepare('SELECT 1 FROM operation_work_elements WHERE id = ?').get(id)) throw notFound('Элемент работы не найден среди ваших операций.');
  return id;
}

function idealOf(db: Db, element: number) {
  const row = db.prepare('SELECT ideal_seconds_milli, revision, declared_at FROM machine_ideals WHERE element_id = ?').get(element) as
    | { ideal_seconds_milli: number; revision: number; declared_at: string }
    | undefined;
  const seconds = row ? `${Math.trunc(row.ideal_seconds_milli / 1000)}.${String(row.ideal_seconds_milli % 1000).padStart(3, '0')}` : null;
  return { element, ideal_seconds: seconds, revision: row?.revision ?? 0, declared_at: row?.declared_at ?? null };
}

export function registerMachine(app: App): void {
  const db = app.db;

  app.route('POST', '/api/me/machine-observations/', (ctx) => {
    const c = callerOf(ctx);
    const body = requireObject(ctx.body);
    if (body.action === 'reconcile_expired') return { body: reconcile(ctx, c, body) };
    if (body.action === 'observe') return observe(ctx, c, body);
    throw badRequest('Поле «action»: ожидается observe или reconcile_expired.', { field: 'action' });
  });

  app.route('GET', /^\/api\/me\/worker-tasks\/([1-9][0-9]{0,15})\/machine\/$/, (ctx) => {
    const c = callerOf(ctx);
    const step = ownStep(db, c, Number(ctx.params[0]));
    const equipment = stepMachine(db, step);
    return {
      body: {
        step: step.id,
        equipment,
        sequence: equipment === null ? 0 : lastSequence(db, equipment),
        observations: equipment === null ? [] : db
          .prepare(`SELECT id, state, reason, observed_at, sequence FROM machine_observations WHERE equipment_id = ? ORDER BY sequence DESC LIMIT 20`)
          .all(equipment),
        policy: equipment === null ? null : policyOf(db, equipment),
      },
    };
  });

  const policyPath = /^\/api\/equipment\/([1-9][0-9]{0,15})\/production-metrics-policy\/$/;
  app.route('GET', policyPath, (ctx) => {
    const c = callerOf(ctx);
    const a = machineOf(db, c.user, c.org, Number(ctx.params[0]));
    requireRead(a);
    return { body: policyOf(db, a.machine.id) };
  });
  app.route('PATCH', policyPath, (ctx) => {
    const c = callerOf(ctx);
    const body = requireObject(ctx.body);
    onlyMembers(body, ['basis', 'expected_revision', 'command_id']);
    if (body.basis !== 'machine_time' && body.basis !== 'labor_time') throw badRequest('Поле «basis»: ожидается machine_time или labor_time.', { field: 'basis' });
    const expected = body.expected_revision;
    if (typeof expected !== 'number' || !Number.isSafeInteger(expected) || expected < 0) throw badRequest('Поле «expected_revision»: ожидается целое число не меньше 0.', { field: 'expected_revision' });
    const key = requireCommandKey(body, 'command_id');
    const a = machineOf(db, c.user, c.org, Number(ctx.params[0]));
    requireRead(a);
    if (!a.canRecord) throw new HttpError(403, { detail: 'Нет права менять учёт этого станка.' });
    return applyOnce(ctx, {
      resource: 'production-metrics-policy', action: 'production_metrics_policy', scope: { actor: c.user, organization: c.org, site: a.machine.site },
      key, body, target: { equipment: a.machine.id }, targetId: a.machine.id, answer: 'result',
      apply: () => {
        const current = policyOf(db, a.machine.id);
        if (current.revision !== expected) throw new HttpError(409, { detail: 'Решение об учёте станка изменилось. Прочитайте текущее решение.', reason: 'stale_revision', revision: current.revision });
        db.prepare(`INSERT INTO production_metrics_policies (equipment_id, basis, revision, updated_by, updated_at) VALUES (?, ?, ?, ?, ?)
                    ON CONFLICT (equipment_id) DO UPDATE SET basis = excluded.basis, revision = excluded.revision, updated_by = excluded.updated_by, updated_at = excluded.updated_at`)
          .run(a.machine.id, body.basis, expected + 1, c.user, new Date(app.now()).toISOString());
        return { result: { ...policyOf(db, a.machine.id), command_id: key } };
      },
    });
  });

  const idealPath = /^\/api\/operation-work-elements\/([1-9][0-9]{0,15})\/declare_machine_ideal\/$/;
  app.route('GET', idealPath, (ctx) => {
    const c = callerOf(ctx);
    return { body: idealOf(db, elementOf(db, c, Number(ctx.params[0]))) };
  });
  app.route('POST', idealPath, (ctx) => {
    const c = callerOf(ctx);
    const body = requireObject(ctx.body);
    onlyMembers(body, ['ideal_seconds', 'expected_revision', 'command_id']);
    const m = typeof body.ideal_seconds === 'string' ? /^(\d{1,11})(?:\.(\d{1,3}))?$/.exec(body.ideal_seconds) : null;
    const milli = m ? Number(m[1]) * 1000 + Number((m[2] ?? '').padEnd(3, '0')) : 0;
    if (!m || milli <= 0) throw badRequest('Поле «ideal_seconds»: ожидается положительное время в секундах, не более трёх знаков после точки.', { field: 'ideal_seconds' });
    const expected = body.expected_revision;
    if (typeof expected !== 'number' || !Number.isSafeInteger(expected) || expected < 0) throw badRequest('Поле «expected_revision»: ожидается целое число не меньше 0.', { field: 'expected_revision' });
    const key = requireCommandKey(body, 'command_id');
    const element = elementOf(db, c, Number(ctx.params[0]));
    return applyOnce(ctx, {
      resource: 'machine-ideals', action: 'declare_machine_ideal', scope: { actor: c.user, organization: c.org, site: null },
      key, body, target: { element }, targetId: element, answer: 'result',
      apply: () => {
        const current = idealOf(db, element);
        if (current.revision !== expected) throw new HttpError(409, { detail: 'Норматив станка изменился. Прочитайте текущее решение.', reason: 'stale_revision', revision: current.revision });
        db.prepare(`INSERT INTO machine_ideals (element_id, organization_id, ideal_seconds_milli, revision, declared_by, declared_at) VALUES (?, ?, ?, ?, ?, ?)
                    ON CONFLICT (element_id) DO UPDATE SET ideal_seconds_milli = excluded.ideal_seconds_milli, revision = excluded.revision,
                      declared_by = excluded.declared_by, declared_at = excluded.declared_at`)
          .run(element, c.org, milli, expected + 1, c.user, new Date(app.now()).toISOString());
        return { result: { ...idealOf(db, element), command_id: key } };
      },
    });
  });
}
