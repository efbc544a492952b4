import { hashPassword, randomPassword, verifyPassword } from '../auth/passwords.ts';
import { issuePair, liveRefresh, openSession, revokeSession, revokeUserSessions, hashRefresh } from '../auth/tokens.ts';
import { HttpError, badRequest, forbidden, notFound, passwordChangeRequired } from '../http/errors.ts';
import type { App } from '../http/server.ts';
import { parseId, requireObject, requireString } from '../http/validate.ts';
import { profile } from '../profile.ts';

export const MIN_PASSWORD_LENGTH = 8;
export const MAX_PASSWORD_LENGTH = 128;

let dummyHash: string | null = null;

interface UserRow {
  id: number;
  password_hash: string;
  is_active: number;
  must_change_password: number;
}

/** Checks a name and password; the same work is done for an unknown name so timing tells nothing. */
export function checkCredentials(app: App, username: string, password: string): UserRow | null {
  const user = app.db
    .prepare('SELECT id, password_hash, is_active, must_change_password FROM users WHERE username = ?')
    .get(username) as UserRow | undefined;
  if (!user) {
    dummyHash ??= hashPassword('not-a-real-password');
    verifyPassword(password, dummyHash);
    return null;
  }
  const ok = verifyPassword(password, user.password_hash);
  return ok && user.is_active === 1 ? user : null;
}

const invalidCredentials = () =>
  new HttpError(401, { detail: 'Неверный логин или пароль.', code: 'invalid_credentials' });
const refreshNotValid = () =>
  new HttpError(401, { detail: 'Refresh-токен недействителен или истёк.', code: 'token_not_valid' });

export function registerAuth(app: App): void {
  app.route('POST', '/api/auth/token/', (ctx) => {
    const body = requireObject(ctx.body);
    const username = requireString(body, 'username', { max: 150 }).trim();
    const password = requireString(body, 'password', { max: MAX_PASSWORD_LENGTH, allowEmpty: true });
    const user = checkCredentials(app, username, password);
    if (!user) throw invalidCredentials();
    return { body: openSession(app.db, app.tokens, user.id, 'password') };
  });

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

  app.route('POST', '/api/me/change-password/', (ctx) => {
    const user = ctx.auth({ allowPasswordChange: true });
    const body = requireObject(ctx.body);
    const current = requireString(body, 'current_password', { max: MAX_PASSWORD_LENGTH, allowEmpty: true });
    const next = requireString(body, 'new_password', { max: MAX_PASSWORD_LENGTH, allowEmpty: true });
    const row = app.db.prepare('SELECT password_hash FROM users WHERE id = ?').get(user.id) as { password_hash: string };
    if (!verifyPassword(current, row.password_hash)) {
      throw badRequest('Текущий пароль указан неверно.', { code: 'wrong_password' });
    }
    if ([...next].length < MIN_PASSWORD_LENGTH) {
      throw badRequest(`Новый пароль должен содержать не менее ${MIN_PASSWORD_LENGTH} символов.`, { code: 'password_too_short' });
    }
    if (next === current) throw badRequest('Новый пароль должен отличаться от текущего.', { code: 'password_unchanged' });
    app.db
      .prepare('UPDATE users SET password_hash = ?, must_change_password = 0, password_changed_at = ? WHERE id = ?')
      .run(hashPassword(next), new Date(app.now()).toISOString(), user.id);
    // Every earlier token of the user stops working.
    revokeUserSessions(app.db, app.tokens, user.id);
    return { body: { changed: true } };
  });

  // An administrator gives a user a temporary password, which must be changed at the next sign-in.
  app.route('POST', /^\/api\/users\/([^/]+)\/temporary-password\/$/, (ctx) => {
    const admin = ctx.auth();
    const targetId = parseId(ctx.params[0]);
    if (targetId === null) throw notFound();
    const shared = app.db
      .prepare(
        `SELECT 1 FROM memberships a JOIN memberships t ON t.organization_id = a.organization_id
          WHERE a.user_id = ? AND a.is_admin = 1 AND t.user_id = ?`,
      )
      .get(admin.id, targetId);
    if (!shared) {
      const exists = app.db.prepare('SELECT 1 FROM users WHERE id = ?').get(targetId);
      throw exists ? forbidden('Выдать временный пароль может только администратор предприятия.') : notFound();
    }
    const body = ctx.body === undefined ? {} : requireObject(ctx.body);
    let password = randomPassword();
    if (body.password !== undefined) {
      password = requireString(body, 'password', { max: MAX_PASSWORD_LENGTH });
      if ([...password].length < MIN_PASSWORD_LENGTH) {
        throw badRequest(`Пароль должен содержать не менее ${MIN_PASSWORD_LENGTH} символов.`, { code: 'password_too_short' });
      }
    }
    app.db
      .prepare('UPDATE users SET password_hash = ?, must_change_password = 1, password_changed_at = ? WHERE id = ?')
      .run(hashPassword(password), new Date(app.now()).toISOString(), targetId);
    revokeUserSessions(app.db, app.tokens, targetId);
    return { status: 201, body: { user_id: targetId, temporary_password: password } };
  });
}
