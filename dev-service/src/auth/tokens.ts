import { createHash, createHmac, randomBytes, randomUUID, timingSafeEqual } from 'node:crypto';
import type { Db } from '../db/database.ts';

export interface AccessClaims {
  typ: 'access';
  sub: number;
  sid: string;
  iat: number;
  exp: number;
  password_change_required: boolean;
}

export interface TokenPair {
  access: string;
  refresh: string;
}

export interface TokenSettings {
  secret: string;
  accessTtlSeconds: number;
  refreshTtlSeconds: number;
  now: () => number;
}

const b64 = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url');
const HEADER = b64({ alg: 'HS256', typ: 'JWT' });

export function signAccess(settings: TokenSettings, claims: Omit<AccessClaims, 'typ' | 'iat' | 'exp'>): string {
  const iat = Math.floor(settings.now() / 1000);
  const payload = b64({ typ: 'access', ...claims, iat, exp: iat + settings.accessTtlSeconds });
  const sig = createHmac('sha256', settings.secret).update(`${HEADER}.${payload}`).digest('base64url');
  return `${HEADER}.${payload}.${sig}`;
}

/** The claims of a well-signed, unexpired access token, or null. Revocation is checked by the caller. */
export function readAccess(settings: TokenSettings, token: string): AccessClaims | null {
  const parts = token.split('.');
  if (parts.length !== 3 || parts[0] !== HEADER) return null;
  const expected = createHmac('sha256', settings.secret).update(`${parts[0]}.${parts[1]}`).digest();
  const given = Buffer.from(parts[2], 'base64url');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  let claims: AccessClaims;
  try {
    claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    return null;
  }
  if (claims.typ !== 'access' || typeof claims.sid !== 'string' || !Number.isSafeInteger(claims.sub)) return null;
  if (!(claims.exp * 1000 > settings.now())) return null;
  return claims;
}

export const hashRefresh = (token: string) => createHash('sha256').update(token).digest('hex');

/** Opens a session for the user and issues its first token pair. Call inside a transaction. */
export function openSession(db: Db, settings: TokenSettings, userId: number, origin: string): TokenPair {
  const sid = randomUUID();
  db.prepare('INSERT INTO sessions (id, user_id, created_at, origin) VALUES (?, ?, ?, ?)').run(
    sid,
    userId,
    settings.now(),
    origin,
  );
  return issuePair(db, settings, userId, sid);
}

export function issuePair(db: Db, settings: TokenSettings, userId: number, sid: string): TokenPair {
  const user = db.prepare('SELECT must_change_password FROM users WHERE id = ?').get(userId) as
    | { must_change_password: number }
    | undefined;
  const refresh = randomBytes(32).toString('base64url');
  const now = settings.now();
  db.prepare('INSERT INTO refresh_tokens (token_hash, session_id, issued_at, expires_at) VALUES (?, ?, ?, ?)').run(
    hashRefresh(refresh),
    sid,
    now,
    now + settings.refreshTtlSeconds * 1000,
  );
  const access = signAccess(settings, {
    sub: userId,
    sid,
    password_change_required: user?.must_change_password === 1,
  });
  return { access, refresh };
}

export interface RefreshRecord {
  token_hash: string;
  session_id: string;
  expires_at: number;
  rotated_at: number | null;
  user_id: number;
  revoked_at: number | null;
  must_change_password: number;
  is_active: number;
}

/** The live record of a refresh token: unexpired, not yet rotated, its session open. */
export function liveRefresh(db: Db, settings: TokenSettings, token: string): RefreshRecord | null {
  const row = db
    .prepare(
      `SELECT r.token_hash, r.session_id, r.expires_at, r.rotated_at, s.user_id, s.revoked_at,
              u.must_change_password, u.is_active
         FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id JOIN users u ON u.id = s.user_id
        WHERE r.token_hash = ?`,
    )
    .get(hashRefresh(token)) as RefreshRecord | undefined;
  if (!row) return null;
  if (row.rotated_at !== null || row.revoked_at !== null || row.is_active !== 1) return null;
  if (row.expires_at <= settings.now()) return null;
  return row;
}

export function revokeSession(db: Db, settings: TokenSettings, sid: string): void {
  db.prepare('UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL').run(settings.now(), sid);
}

export function revokeUserSessions(db: Db, settings: TokenSettings, userId: number): void {
  db.prepare('UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL').run(settings.now(), userId);
}

export function sessionOpen(db: Db, sid: string): boolean {
  const row = db.prepare('SELECT revoked_at FROM sessions WHERE id = ?').get(sid) as
    | { revoked_at: number | null }
    | undefined;
  return !!row && row.revoked_at === null;
}
