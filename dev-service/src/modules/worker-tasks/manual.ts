// Shared one-off works of published plans: one task for all its workers, each of whom starts and
// finishes their own participation once. Participation commands are keyed; their receipts are read
// back by key.

import type { Db } from '../../db/database.ts';
import { badRequest, HttpError, notFound } from '../../http/errors.ts';
import { findReceipt, requireCommandKey } from '../../http/receipts.ts';
import type { App } from '../../http/server.ts';
import { requireObject } from '../../http/validate.ts';
import { applyOnce, callerOf, employeeOf, type Caller } from './access.ts';

interface WorkRow {
  id: number;
  plan_id: number;
  name: string;
  start_at: string;
  end_at: string;
  equipment_id: number | null;
  assignee_ids: string;
}

interface Participation {
  user_id: number;
  status: 'in_progress' | 'done';
  started_at: string;
  finished_at: string | null;
}

const RESOURCE = 'manual-participation';
const MINUTE = 60_000;

/** Published works of the organisation's plans that name the caller's employee record. */
function ownWorks(db: Db, c: Caller): WorkRow[] {
  const employee = employeeOf(db, c);
  if (employee === null) return [];
  const rows = db
    .prepare(
      `SELECT w.id, w.plan_id, w.name, w.start_at, w.end_at, w.equipment_id, w.assignee_ids FROM plan_manual_works w
         JOIN production_plans p ON p.id = w.plan_id
        WHERE p.organization_id = ? AND w.published = 1 ORDER BY w.start_at, w.id`,
    )
    .all(c.org) as WorkRow[];
  return rows.filter((w) => (JSON.parse(w.assignee_ids) as unknown[]).includes(employee));
}

function participations(db: Db, work: number): Participation[] {
  return db.prepare('SELECT user_id, status, started_at, finished_at FROM manual_work_participation WHERE work_id = ?').all(work) as Participation[];
}

function minutesBetween(from: string, to: string | null, now: number): number {
  return Math.max(0, Math.floor(((to ? Date.parse(to) : now) - Date.parse(from)) / MINUTE));
}

function workAnswer(db: Db, c: Caller, w: WorkRow, now: number) {
  const all = participations(db, w.id);
  const own = all.find((p) => p.user_id === c.user);
  // The machine runs while anyone works on it: from the first start to the last finish.
  const firstStart = all.length ? Math.min(...all.map((p) => Date.parse(p.started_at))) : null;
  const lastEnd = all.length && all.every((p) => p.finished_at) ? Math.max(...all.map((p) => Date.parse(p.finished_at!))) : now;
  return {
    work_id: w.id,
    organization: c.org,
    plan_id: w.plan_id,
    title: w.name,
    start: w.start_at,
    end: w.end_at,
    equipment_id: w.equipment_id,
    estimated_minutes: Math.round((Date.parse(w.end_at) - Date.parse(w.start_at)) / MINUTE),
    shared_worker_count: (JSON.parse(w.assignee_ids) as unknown[]).length,
    participation_status: own ? own.status : 'not_started',
    own_labor_minutes: own ? minutesBetween(own.started_at, own.finished_at, now) : 0,
    shared_machine_actual_minutes: firstStart === null ? 0 : Math.max(0, Math.floor((lastEnd - firstStart) / MINUTE)),
  };
}

export function registerManualWorks(app: App): void {
  const db = app.db;

  app.route('GET', '/api/my-manual-work/', (ctx) => {
    const c = callerOf(ctx);
    const now = app.now();
    return { body: { shared_work_is_single_task: true, tasks: ownWorks(db, c).map((w) => workAnswer(db, c, w, now)) } };
  });

  app.route('POST', /^\/api\/manual-works\/([1-9][0-9]{0,15})\/participation\/$/, (ctx) => {
    const c = callerOf(ctx);
    const body = requireObject(ctx.body);
    const unknown = Object.keys(body).filter((k) => k !== 'action' && k !== 'idempotency_key');
    if (unknown.length > 0) throw badRequest(`Неизвестные поля: ${unknown.join(', ')}.`);
    const action = body.action;
    if (action !== 'start' && action !== 'finish') throw badRequest('Поле «action»: ожидается start или finish.', { field: 'action' });
    const key = requireCommandKey(body, 'idempotency_key');
    const work = ownWorks(db, c).find((w) => w.id === Number(ctx.params[0]));
    if (!work) throw notFound('Общая работа не найдена среди ваших.');
    return applyOnce(ctx, {
      resource: RESOURCE,
      action: 'manual_participation',
      scope: { actor: c.user, organization: c.org, site: null },
      key,
      body,
      target: { work: work.id, action },
      targetId: work.id,
      answer: 'result',
      apply: () => {
        const now = app.now();
        const at = new Date(now).toISOString();
        const own = participations(db, work.id).find((p) => p.user_id === c.user);
        if (action === 'start') {
          if (own) throw new HttpError(409, { detail: 'Ваше участие в этой работе уже начато.', reason: 'already_participating' });
          if (now < Date.parse(work.start_at)) throw new HttpError(409, { detail: 'Общая работа ещё не началась по плану.', reason: 'not_started_yet' });
          db.prepare("INSERT INTO manual_work_participation (work_id, user_id, status, started_at) VALUES (?, ?, 'in_progress', ?)").run(work.id, c.user, at);
        } else {
          if (!own || own.status !== 'in_progress') throw new HttpError(409, { detail: 'Завершить можно только начатое участие.', reason: 'not_participating' });
          db.prepare("UPDATE manual_work_participation SET status = 'done', finished_at = ? WHERE work_id = ? AND user_id = ?").run(at, work.id, c.user);
        }
        return {
          result: { command_id: key, work_id: work.id, action, shared_task_count: 1, status: action === 'start' ? 'in_progress' : 'done' },
        };
      },
    });
  });

  app.route('GET', /^\/api\/manual-participation-commands\/([^/]+)\/$/, (ctx) => {
    const c = callerOf(ctx);
    const receipt = findReceipt(db, RESOURCE, ctx.params[0]);
    if (!receipt || receipt.actor_id !== c.user || receipt.organization_id !== c.org || receipt.state !== 'committed') {
      throw notFound('Команда участия не найдена.');
    }
    const result = receipt.result as { work_id: number; action: string; status: string };
    const own = participations(db, result.work_id).find((p) => p.user_id === c.user);
    // The current state: a start stays confirmed after the participation was finished.
    return { body: { ...result, status: own?.status ?? result.status, state: receipt.state, body_hash: receipt.body_hash } };
  });
}
