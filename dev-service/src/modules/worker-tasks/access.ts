// Who the caller is on the shop floor and which steps are theirs; the keyed-command wrapper that
// tells a repeat from a first application.

import type { Db } from '../../db/database.ts';
import { badRequest, HttpError, notFound } from '../../http/errors.ts';
import { applyKeyedCommand, findReceipt, KEY_REUSED, type KeyedCommand } from '../../http/receipts.ts';
import type { Ctx, Reply } from '../../http/server.ts';
import { organizationOf } from '../../routes/scope.ts';

export interface Caller {
  user: number;
  org: number;
}

export function callerOf(ctx: Ctx): Caller {
  const user = ctx.auth();
  return { user: user.id, org: organizationOf(ctx, user) };
}

/** The caller's employee record in the organisation, or null (no profile). */
export function employeeOf(db: Db, c: Caller): number | null {
  const row = db.prepare('SELECT id FROM employees WHERE user_id = ? AND organization_id = ? ORDER BY id LIMIT 1').get(c.user, c.org) as
    | { id: number }
    | undefined;
  return row?.id ?? null;
}

export interface OwnStep {
  id: number;
  status: string;
  work_center_id: number | null;
  site_id: number;
}

/** A step of the organisation assigned to the caller; anyone else's step does not exist for them. */
export function ownStep(db: Db, c: Caller, id: number): OwnStep {
  const row = db
    .prepare(
      `SELECT s.id, s.status, s.work_center_id, o.site_id FROM order_steps s JOIN production_orders o ON o.id = s.order_id
         JOIN employees e ON e.id = s.assignee_employee_id
        WHERE s.id = ? AND o.organization_id = ? AND e.user_id = ?`,
    )
    .get(id, c.org, c.user) as OwnStep | undefined;
  if (!row) throw notFound('Операция не найдена среди ваших заданий.');
  return row;
}

/** The machine of a step: the first machine of its work centre. */
export function stepMachine(db: Db, step: OwnStep): number | null {
  if (step.work_center_id === null) return null;
  const row = db.prepare('SELECT id FROM equipment WHERE work_center_id = ? ORDER BY id LIMIT 1').get(step.work_center_id) as { id: number } | undefined;
  return row?.id ?? null;
}

export function positiveId(value: unknown, field: string): number {
  if (typeof value !== 'number' || !Number.isSafeInteger(value) || value <= 0) {
    throw badRequest(`Поле «${field}»: ожидается положительный целый номер.`, { field });
  }
  return value;
}

/**
 * Applies a keyed command once. A repeat of the same command answers the stored outcome with
 * `repeated: true`; the first answer carries `repeated: false`.
 */
export function applyOnce(ctx: Ctx, cmd: KeyedCommand): Reply {
  const prior = findReceipt(ctx.app.db, cmd.resource, cmd.key);
  // The object acted on is named by the path, not by the body: a key spent on one task, work or
  // machine is refused on another instead of answering the first one's result.
  if (prior && cmd.targetId !== undefined && prior.target_id !== cmd.targetId) {
    throw new HttpError(409, { detail: KEY_REUSED, code: 'command_key_reused' });
  }
  const reply = applyKeyedCommand(ctx, cmd);
  if (reply.body && typeof reply.body === 'object' && !Array.isArray(reply.body)) {
    reply.body = { ...(reply.body as Record<string, unknown>), repeated: prior !== undefined };
  }
  return reply;
}
