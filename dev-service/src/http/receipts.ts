// Keyed commands applied exactly once. A route that changes something the client must never see
// doubled takes a command key in its body and hands the work to `applyKeyedCommand`; the routine
// runs inside the route's own transaction, so the change and its receipt commit together or not
// at all.
//
// Usage inside a change route (the handler already runs in a transaction):
//
//   app.route('POST', '/api/stock-holds/', (ctx) => {
//     const user = ctx.auth();
//     const organization = organizationOf(ctx, user);
//     const body = requireObject(ctx.body);
//     const key = requireCommandKey(body, 'command_id', ['idempotency_key']);
//     return applyKeyedCommand(ctx, {
//       resource: 'stock-holds',                  // receipts are read under /api/stock-holds/commands/{key}/
//       action: 'site_material_command',
//       scope: { actor: user.id, organization, site },
//       key, body,
//       target: { operation: 'create', warehouse, item, hold: null },
//       targetId: warehouse,
//       status: 201,
//       apply: () => ({ result: createHold(ctx.app.db, ...) }),   // throw rejectCommand(...) to refuse
//     });
//   });
//   registerReceiptRoute(app, 'stock-holds', '/api/stock-holds/');
//
// - First time: `apply` runs; its result is stored in a "committed" receipt and the answer is the
//   receipt (or, with `answer: 'result'`, the result itself).
// - `apply` throws `rejectCommand(...)` (422): its partial changes are rolled back, a "rejected"
//   receipt is stored and answered with 422, so a repeat is refused the same way.
// - `apply` throws any other HttpError (400, 403, 404, 409...): nothing is stored, the error goes out.
// - Repeat with the same key, scope, action and body digest: the stored answer, nothing applied.
// - Same key with another body, action or scope: 409, nothing applied.

import type { Db } from '../db/database.ts';
import { organizationOf, siteOf } from '../routes/scope.ts';
import { bodyHash } from './canonical.ts';
import { HttpError, badRequest, notFound } from './errors.ts';
import type { App, Ctx, Reply } from './server.ts';
import type { JsonObject } from './validate.ts';

export interface CommandScope {
  actor: number;
  organization: number;
  /** null for organisation-wide commands. */
  site: number | null;
}

export interface Applied {
  /** The changed record or list; stored in the receipt as `result`. */
  result: unknown;
  /** Overrides the command's `targetId` when it is known only after applying (a created record). */
  targetId?: number | null;
  /** Further receipt members, e.g. `{ mutation_revision: 4, revision: 4 }`. */
  extra?: Record<string, unknown>;
}

export interface KeyedCommand {
  /** Resource name; receipts of one resource share one key space and one "commands/" path. */
  resource: string;
  /** Action name of the receipt, e.g. "site_material_command". */
  action: string;
  scope: CommandScope;
  /** The command key taken from the body (see `requireCommandKey`). */
  key: string;
  /** The parsed request body; its digest identifies the command. */
  body: unknown;
  /** The target as sent, echoed member by member in the receipt. */
  target?: unknown;
  targetId?: number | null;
  /** Status of a committed answer (200 unless a creation answers 201). */
  status?: number;
  /** What a committed answer carries: the receipt (default) or the bare result. */
  answer?: 'receipt' | 'result';
  apply(): Applied;
}

export interface Receipt {
  state: 'committed' | 'rejected';
  applied: boolean;
  code: string | null;
  reason: string | null;
  action: string;
  command_id: string;
  actor_id: number;
  organization_id: number;
  site_id: number | null;
  target_id: number | null;
  target: unknown;
  body_hash: string;
  result: unknown;
  [extra: string]: unknown;
}

interface ReceiptRow {
  resource: string;
  command_id: string;
  action: string;
  state: 'committed' | 'rejected';
  code: string | null;
  reason: string | null;
  actor_id: number;
  organization_id: number;
  site_id: number | null;
  target_id: number | null;
  target: string;
  body_hash: string;
  result: string | null;
  extra: string;
  status: number;
}

const KEY = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export const KEY_REUSED = 'Ключ команды уже использован для другой команды.';

/** What a rejection adds to its receipt: the target with the refusal's details, further members. */
export interface RejectionMembers {
  target?: unknown;
  extra?: Record<string, unknown>;
}

const REJECTION_MEMBERS = new WeakMap<HttpError, RejectionMembers>();

/**
 * A refusal after validation: rolled back, remembered as a "rejected" receipt, answered 422.
 * `members` replaces the receipt's target and adds members (e.g. the expected revision).
 */
export function rejectCommand(detail: string, reason?: string, members?: RejectionMembers): HttpError {
  const error = new HttpError(422, { detail, ...(reason ? { reason } : {}) });
  if (members) REJECTION_MEMBERS.set(error, members);
  return error;
}

/**
 * The command key of a body under `name` (a lower-case UUID); every name in `equal` that is
 * present must carry the same key.
 */
export function requireCommandKey(body: JsonObject, name: string, equal: string[] = []): string {
  const key = body[name];
  if (typeof key !== 'string' || !KEY.test(key)) {
    throw badRequest(`Поле «${name}»: ожидается ключ команды (UUID в нижнем регистре).`, { field: name });
  }
  for (const other of equal) {
    if (body[other] !== undefined && body[other] !== key) {
      throw badRequest(`Поля «${name}» и «${other}» должны совпадать.`, { field: other });
    }
  }
  return key;
}

function toReceipt(row: ReceiptRow): Receipt {
  return {
    state: row.state,
    applied: row.state === 'committed',
    code: row.code,
    reason: row.reason,
    action: row.action,
    command_id: row.command_id,
    actor_id: row.actor_id,
    organization_id: row.organization_id,
    site_id: row.site_id,
    target_id: row.target_id,
    target: JSON.parse(row.target),
    body_hash: row.body_hash,
    result: row.result === null ? null : JSON.parse(row.result),
    ...(JSON.parse(row.extra) as Record<string, unknown>),
  };
}

function readRow(db: Db, resource: string, key: string): ReceiptRow | undefined {
  return db.prepare('SELECT * FROM command_receipts WHERE resource = ? AND command_id = ?').get(resource, key) as
    | ReceiptRow
    | undefined;
}

function replyOf(row: ReceiptRow, answer: 'receipt' | 'result'): Reply {
  const receipt = toReceipt(row);
  if (row.state === 'rejected') return { status: row.status, body: { detail: row.reason ?? row.code, ...receipt } };
  return { status: row.status, body: answer === 'result' ? receipt.result : receipt };
}

/** The receipt of a command of this resource, or undefined. */
export function findReceipt(db: Db, resource: string, key: string): Receipt | undefined {
  const row = readRow(db, resource, key);
  return row ? toReceipt(row) : undefined;
}

/** Applies a keyed command once; see the comment at the top of this file. Call inside a change route. */
export function applyKeyedCommand(ctx: Ctx, cmd: KeyedCommand): Reply {
  const db = ctx.app.db;
  if (!KEY.test(cmd.key)) throw badRequest('Некорректный ключ команды.');
  const hash = bodyHash(cmd.body);
  const target = cmd.target === undefined ? null : cmd.target;
  const answer = cmd.answer ?? 'receipt';
  const existing = readRow(db, cmd.resource, cmd.key);
  if (existing) {
    const same =
      existing.body_hash === hash &&
      existing.action === cmd.action &&
      existing.actor_id === cmd.scope.actor &&
      existing.organization_id === cmd.scope.organization &&
      existing.site_id === cmd.scope.site;
    if (!same) throw new HttpError(409, { detail: KEY_REUSED, code: 'command_key_reused' });
    return replyOf(existing, answer);
  }

  let applied: Applied | null = null;
  let rejection: HttpError | null = null;
  try {
    // A savepoint: a refusal after partial work rolls back only the command's own changes.
    applied = db.transaction(() => cmd.apply())();
  } catch (err) {
    if (!(err instanceof HttpError) || err.status !== 422) throw err;
    rejection = err;
  }

  const committed = applied !== null;
  const status = committed ? (cmd.status ?? 200) : 422;
  const reason = rejection && typeof rejection.body.reason === 'string' ? rejection.body.reason : null;
  const rejected = rejection ? REJECTION_MEMBERS.get(rejection) : undefined;
  const row: ReceiptRow = {
    resource: cmd.resource,
    command_id: cmd.key,
    action: cmd.action,
    state: committed ? 'committed' : 'rejected',
    code: committed ? null : `${cmd.action}_validation_rejected`,
    reason: committed ? null : reason,
    actor_id: cmd.scope.actor,
    organization_id: cmd.scope.organization,
    site_id: cmd.scope.site,
    target_id: applied?.targetId !== undefined ? applied.targetId : (cmd.targetId ?? null),
    target: JSON.stringify(rejected?.target !== undefined ? rejected.target : target),
    body_hash: hash,
    result: committed ? JSON.stringify(applied!.result ?? null) : null,
    extra: JSON.stringify(applied?.extra ?? rejected?.extra ?? {}),
    status,
  };
  db.prepare(
    `INSERT INTO command_receipts (resource, command_id, action, state, code, reason, actor_id, organization_id,
       site_id, target_id, target, body_hash, result, extra, status, created_at)
     VALUES (@resource, @command_id, @action, @state, @code, @reason, @actor_id, @organization_id,
       @site_id, @target_id, @target, @body_hash, @result, @extra, @status, @created_at)`,
  ).run({ ...row, created_at: new Date(ctx.app.now()).toISOString() });
  if (rejection) return { status: 422, body: { ...rejection.body, ...toReceipt(row) } };
  return replyOf(row, answer);
}

/**
 * GET base + "commands/{key}/" answers the caller's own receipt of `resource`: the organisation
 * parameter is required and must be the receipt's; a "site" parameter, when given, must match too.
 * Anything else (another user's key, an unknown key) is 404, so keys cannot be probed.
 */
export function registerReceiptRoute(app: App, resource: string, base: string): void {
  const escaped = base.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  app.route('GET', new RegExp(`^${escaped}commands/([^/]+)/$`), (ctx) => {
    const user = ctx.auth();
    const organization = organizationOf(ctx, user);
    const site = siteOf(ctx, organization);
    const key = ctx.params[0];
    const row = KEY.test(key) ? readRow(ctx.app.db, resource, key) : undefined;
    if (!row || row.actor_id !== user.id || row.organization_id !== organization || (site !== null && row.site_id !== site)) {
      throw notFound('Квитанция команды не найдена.');
    }
    return { body: toReceipt(row) };
  });
}
