import { hashPasswordAsync, randomPassword, verifyPasswordAsync } from '../auth/passwords.ts';
import { issuePair, liveRefresh, openSession, revokeSession, revokeUserSessions, hashRefresh } from '../auth/tokens.ts';
import { HttpError, badRequest, forbidden, notFound, passwordChangeRequired } from '../http/errors.ts';
import type { App, Ctx } from '../http/server.ts';
import { parseId, requireObject, requireString } from '../http/validate.ts';
import { profile } from '../profile.ts';

export const MIN_PASSWORD_LENGTH = 8;
export const MAX_PASSWORD_LENGTH = 128;

let dummyHash: Promise<string> | null = null;

export interface UserRow {
  id: number;
  password_hash: string;
  is_active: number;
  must_change_password: number;
}

/** Checks a name and password; the same work is done for an unknown name so timing tells nothing. */
async function checkCredentials(app: App, username: string, password: string): Promise<UserRow | null> {
  const user = app.db
    .prepare('SELECT id, password_hash, is_active, must_change_password FROM users WHERE username = ?')
    .get(username) as UserRow | undefined;
  if (!user) {
    dummyHash ??= hashPasswordAsync('not-a-real-password');
    await verifyPasswordAsync(password, await dummyHash);
    return null;
  }
  const ok = await verifyPasswordAsync(password, user.password_hash);
  return ok && user.is_active === 1 ? user : null;
}

/**
 * One password attempt of a client: refused with 429 while the name or the address has used up its
 * failed attempts; a wrong password counts against both. Runs outside any transaction.
 */
export async function passwordAttempt(ctx: Ctx, username: string, password: string): Promise<UserRow | null> {
  ctx.app.attempts.check(username, ctx.address);
  const user = await checkCredentials(ctx.app, username, password);
  if (user) ctx.app.attempts.succeed(username);
  else ctx.app.attempts.fail(username, ctx.address);
  return user;
}

/** Inside the change's transaction: the password checked earlier is still the user's, and the user active. */
export function stillValid(app: App, user: Pick<UserRow, 'id' | 'password_hash'>): boolean {
  const row = app.db.prepare('SELECT password_hash, is_active FROM users WHERE id = ?').get(user.id) as
    | { password_hash: string; is_active: number }
    | undefined;
  return !!row && row.is_active === 1 && row.password_hash === user.password_hash;
}

const wrongPassword = () => badRequest('Текущий пароль указан неверно.', { code: 'wrong_password' });

/** The target user's id when the caller administers every organisation the target belongs to. */
function administersEveryOrganization(ctx: Ctx, targetId: number | null): number {
  const admin = ctx.auth();
  if (targetId === null) throw notFound();
  const db = ctx.app.db;
  if (!db.prepare('SELECT 1 FROM users WHERE id = ?').get(targetId)) throw notFound();
  const { total, administered } = db
    .prepare(
      `SELECT COUNT(*) AS total,
              COUNT(a.id) AS administered
         FROM memberships t
         LEFT JOIN memberships a ON a.organization_id = t.organization_id AND a.user_id = ? AND a.is_admin = 1
        WHERE t.user_id = ?`,
    )
    .get(admin.id, targetId) as { total: number; administered: number };
  if (total === 0 || administered !== total) {
    throw forbidden('Выдать временный пароль может только администратор каждого предприятия пользователя.');
  }
  return targetId;
}

const invalidCredentials = () =>
  new HttpError(401, { detail: 'Неверный логин или пароль.', code: 'invalid_credentials' });
const refreshNotValid = () =>
  new HttpError(401, { detail: 'Refresh-токен недействителен или истёк.', code: 'token_not_valid' });

export function registerAuth(app: App): void {
  app.route(
    'POST',
    '/api/auth/token/',
    (ctx) => {
      const user = ctx.prepared as UserRow;
      if (!stillValid(app, user)) throw invalidCredentials();
      return { body: openSession(app.db, app.tokens, user.id, 'password') };
    },
    {
      prepare: async (ctx) => {
        const body = requireObject(ctx.body);
        const username = requireString(body, 'username', { max: 150 }).trim();
        const password = requireString(body, 'password', { max: MAX_PASSWORD_LENGTH, allowEmpty: true });
        const user = await passwordAttempt(ctx, username, password);
        if (!user) throw invalidCredentials();
        return user;
      },
    },
  );

  app.route('POST', '/api/auth/refresh/', (ctx) => {
    const body = requireObject(ctx.body);
    const token = requireString(body, 'refresh', { max: 512 });
    const record = liveRefresh(app.db, app.tokens, token);
    if (!record) throw refreshNotValid();
    if (record.must_change_password === 1) throw passwordChangeRequired();
    app.db.prepare('UPDATE refresh_tokens SET rotated_at = ? WHERE token_hash = ?').run(app.now(), record.token_hash);
    return { body: issuePair(app.db, app.tokens, record.user_id, record.session_id) };
  });

  app.route('POST', '/api/auth/logout/', (ctx) => {
    const body = requireObject(ctx.body);
    const token = requireString(body, 'refresh', { max: 512 });
    // Any refresh token of the session (also an already rotated one) ends the whole session.
    const row = app.db.prepare('SELECT session_id FROM refresh_tokens WHERE token_hash = ?').get(hashRefresh(token)) as
      | { session_id: string }
      | undefined;
    if (row) revokeSession(app.db, app.tokens, row.session_id);
    return { body: { logged_out: true } };
  });

  app.route('GET', '/api/auth/password-status/', (ctx) => {
    const user = ctx.auth({ allowPasswordChange: true });
    return { body: { password_change_required: user.must_change_password === 1 } };
  });

  app.route('GET', '/api/me/', (ctx) => {
    const user = ctx.auth();
    return { body: profile(app.db, user.id) };
  });

  app.route(
    'POST',
    '/api/me/change-password/',
    (ctx) => {
      const user = ctx.auth({ allowPasswordChange: true });
      const checked = ctx.prepared as { id: number; password_hash: string; next: string };
      // Changed by another request since the current password was checked: that check no longer holds.
      if (checked.id !== user.id || !stillValid(app, checked)) throw wrongPassword();
      app.db
        .prepare('UPDATE users SET password_hash = ?, must_change_password = 0, password_changed_at = ? WHERE id = ?')
        .run(checked.next, new Date(app.now()).toISOString(), user.id);
      // Every earlier token of the user stops working.
      revokeUserSessions(app.db, app.tokens, user.id);
      return { body: { changed: true } };
    },
    {
      prepare: async (ctx) => {
        const user = ctx.auth({ allowPasswordChange: true });
        const body = requireObject(ctx.body);
        const current = requireString(body, 'current_password', { max: MAX_PASSWORD_LENGTH, allowEmpty: true });
        const next = requireString(body, 'new_password', { max: MAX_PASSWORD_LENGTH, allowEmpty: true });
        const checked = await passwordAttempt(ctx, user.username, current);
        if (!checked || checked.id !== user.id) throw wrongPassword();
        if ([...next].length < MIN_PASSWORD_LENGTH) {
          throw badRequest(`Новый пароль должен содержать не менее ${MIN_PASSWORD_LENGTH} символов.`, { code: 'password_too_short' });
        }
        if (next === current) throw badRequest('Новый пароль должен отличаться от текущего.', { code: 'password_unchanged' });
        return { id: checked.id, password_hash: checked.password_hash, next: await hashPasswordAsync(next) };
      },
    },
  );

  // An administrator gives a user a temporary password, which must be changed at the next sign-in.
  // The administrator gets a password made by the service and hands it over; it can sign in as the
  // user, so only someone who administers every organisation of the user may ask for one.
  app.route(
    'POST',
    /^\/api\/users\/([^/]+)\/temporary-password\/$/,
    (ctx) => {
      const { targetId, password, hash } = ctx.prepared as { targetId: number; password: string; hash: string };
      administersEveryOrganization(ctx, targetId);
      app.db
        .prepare('UPDATE users SET password_hash = ?, must_change_password = 1, password_changed_at = ? WHERE id = ?')
        .run(hash, new Date(app.now()).toISOString(), targetId);
      revokeUserSessions(app.db, app.tokens, targetId);
      return { status: 201, body: { user_id: targetId, temporary_password: password } };
    },
    {
      prepare: async (ctx) => {
        const targetId = administersEveryOrganization(ctx, parseId(ctx.params[0]));
        const body = ctx.body === undefined ? {} : requireObject(ctx.body);
        if (body.password !== undefined) {
          throw badRequest('Временный пароль создаёт сервис; поле «password» не принимается.', { field: 'password' });
        }
        const password = randomPassword();
        return { targetId, password, hash: await hashPasswordAsync(password) };
      },
    },
  );
}
