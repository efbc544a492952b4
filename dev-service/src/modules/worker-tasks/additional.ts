// Additional tasks: workplace tasks addressed to one user with their own time window, started and
// finished by their assignee. Each action is a keyed command carrying the `updated_at` the user saw;
// a task changed meanwhile refuses the action (409) and nothing is written.

import type { Db } from '../../db/database.ts';
import { badRequest, HttpError, notFound } from '../../http/errors.ts';
import { requireCommandKey } from '../../http/receipts.ts';
import type { App } from '../../http/server.ts';
import { parseId, requireObject } from '../../http/validate.ts';
import { localParts, localToUtc } from '../planning/calendar.ts';
import { applyOnce, callerOf, type Caller } from './access.ts';

interface TaskRow {
  id: number;
  organization: number;
  title: string;
  description: string;
  status: string;
  scheduled_start: string | null;
  scheduled_end: string | null;
  updated_at: string;
}

const SELECT = `SELECT id, organization_id AS organization, title, description, status, scheduled_start, scheduled_end, updated_at
  FROM workplace_tasks`;

function ownTask(db: Db, c: Caller, id: number): TaskRow {
  const row = db.prepare(`${SELECT} WHERE id = ? AND organization_id = ? AND assignee_user_id = ?`).get(id, c.org, c.user) as TaskRow | undefined;
  if (!row) throw notFound('Поручение не найдено.');
  return row;
}

/** Open and running tasks, and those done today (in the organisation's zone), in scheduled order. */
function ownTasks(db: Db, c: Caller, timezone: string, now: number): TaskRow[] {
  let today: string;
  try {
    const d = localParts(now, timezone);
    today = new Date(localToUtc(d.y, d.m, d.d, 0, timezone)).toISOString();
  } catch {
    today = new Date(now - 24 * 3_600_000).toISOString();
  }
  // A task is finished once: its last change (an ISO time in UTC) is its finish.
  return db
    .prepare(`${SELECT} WHERE organization_id = ? AND assignee_user_id = ? AND (status IN ('open','doing') OR (status = 'done' AND updated_at >= ?))
      ORDER BY scheduled_start IS NULL, scheduled_start, id`)
    .all(c.org, c.user, today) as TaskRow[];
}

function sameInstant(a: string, b: string): boolean {
  const x = Date.parse(a);
  return !Number.isNaN(x) && x === Date.parse(b);
}

export function registerAdditionalTasks(app: App): void {
  const db = app.db;

  app.route('GET', '/api/me/additional-tasks/', (ctx) => {
    const c = callerOf(ctx);
    const tz = (db.prepare('SELECT timezone FROM organizations WHERE id = ?').get(c.org) as { timezone: string }).timezone;
    const linked = ctx.url.searchParams.getAll('task');
    if (linked.length === 0) return { body: { organization: c.org, items: ownTasks(db, c, tz, app.now()), timezone: tz } };
    const id = linked.length === 1 ? parseId(linked[0]) : null;
    if (id === null) throw badRequest('Параметр task: ожидается один положительный номер поручения.');
    return { body: { organization: c.org, kind: 'additional', mode: 'additional', requested_task: id, items: [ownTask(db, c, id)], timezone: tz } };
  });

  app.route('POST', /^\/api\/workplace-tasks\/([1-9][0-9]{0,15})\/timed-action\/$/, (ctx) => {
    const c = callerOf(ctx);
    const body = requireObject(ctx.body);
    const unknown = Object.keys(body).filter((k) => !['action', 'client_id', 'expected_updated_at'].includes(k));
    if (unknown.length > 0) throw badRequest(`Неизвестные поля: ${unknown.join(', ')}.`);
    const action = body.action;
    if (action !== 'start' && action !== 'finish') throw badRequest('Поле «action»: ожидается start или finish.', { field: 'action' });
    const expected = body.expected_updated_at;
    if (typeof expected !== 'string' || expected.length > 40 || Number.isNaN(Date.parse(expected))) {
      throw badRequest('Поле «expected_updated_at»: ожидается время последнего изменения поручения.', { field: 'expected_updated_at' });
    }
    const key = requireCommandKey(body, 'client_id');
    const task = ownTask(db, c, Number(ctx.params[0]));
    return applyOnce(ctx, {
      resource: 'workplace-tasks',
      action: 'additional_task_timed_action',
      scope: { actor: c.user, organization: c.org, site: null },
      key,
      body,
      target: { task: task.id, action },
      targetId: task.id,
      answer: 'result',
      apply: () => {
        const now = app.now();
        if (!sameInstant(task.updated_at, expected)) {
          throw new HttpError(409, { detail: 'Поручение изменилось. Обновите список и подтвердите действие снова.', reason: 'stale_task', updated_at: task.updated_at });
        }
        if (action === 'start') {
          if (task.status !== 'open') throw new HttpError(409, { detail: 'Поручение уже начато или завершено.', reason: 'wrong_status' });
          const start = task.scheduled_start ? Date.parse(task.scheduled_start) : -Infinity;
          const end = task.scheduled_end ? Date.parse(task.scheduled_end) : Infinity;
          if (now < start || now >= end) throw new HttpError(409, { detail: 'Поручение можно начать только в его плановое время.', reason: 'outside_window' });
        } else if (task.status !== 'doing') {
          throw new HttpError(409, { detail: 'Завершить можно только начатое поручение.', reason: 'wrong_status' });
        }
        // A strictly later time, so the next action always sees the change.
        const stamp = new Date(Math.max(now, Date.parse(task.updated_at) + 1)).toISOString();
        db.prepare('UPDATE workplace_tasks SET status = ?, updated_at = ? WHERE id = ?').run(action === 'start' ? 'doing' : 'done', stamp, task.id);
        return { result: ownTask(db, c, task.id) };
      },
    });
  });
}
