import { createHash, randomInt } from 'node:crypto';
import { openSession } from '../auth/tokens.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import type { App } from '../http/server.ts';
import { requireObject, requireString } from '../http/validate.ts';

export const CODE_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
export const HANDOFF_TTL_SECONDS = 300;
export const POLL_INTERVAL_SECONDS = 3;
const CODE_RE = /^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{10}$/;
const B64URL_43 = /^[A-Za-z0-9_-]{43}$/;

export function newCode(): string {
  let code = '';
  for (let i = 0; i < 10; i++) code += CODE_ALPHABET[randomInt(CODE_ALPHABET.length)];
  return code;
}

export const isCode = (text: unknown): boolean => typeof text === 'string' && CODE_RE.test(text);

/** The challenge that belongs to a verifier: SHA-256 of the verifier's raw bytes, base64url without padding. */
export function challengeOf(verifier: string): string {
  return createHash('sha256').update(Buffer.from(verifier, 'base64url')).digest('base64url');
}

export interface HandoffRow {
  code: string;
  challenge: string;
  expires_at: number;
  state: 'pending' | 'approved' | 'denied' | 'cancelled' | 'used';
  user_id: number | null;
  organization_id: number | null;
  last_poll_at: number | null;
}

export function findHandoff(app: App, code: string): HandoffRow | undefined {
  return app.db.prepare('SELECT * FROM desktop_handoffs WHERE code = ?').get(code) as HandoffRow | undefined;
}

const unavailable = () => new HttpError(404, { code: 'studio_desktop_unavailable' });

export function registerHandoff(app: App): void {
  app.route('POST', '/api/auth/studio/desktop/start/', (ctx) => {
    const body = requireObject(ctx.body);
    const challenge = requireString(body, 'challenge', { max: 64 });
    if (!B64URL_43.test(challenge)) throw badRequest('challenge: ожидается SHA-256 в base64url без дополнения.');
    const now = app.now();
    app.db.prepare("DELETE FROM desktop_handoffs WHERE expires_at < ? AND state <> 'used'").run(now - 3600_000);
    let code = newCode();
    while (findHandoff(app, code)) code = newCode();
    app.db
      .prepare(
        "INSERT INTO desktop_handoffs (code, challenge, created_at, expires_at, state) VALUES (?, ?, ?, ?, 'pending')",
      )
      .run(code, challenge, now, now + HANDOFF_TTL_SECONDS * 1000);
    return { status: 201, body: { code, expires_in: HANDOFF_TTL_SECONDS, interval: POLL_INTERVAL_SECONDS } };
  });

  app.route('POST', '/api/auth/studio/desktop/exchange/', (ctx) => {
    const body = requireObject(ctx.body);
    const code = requireString(body, 'code', { max: 16 });
    const verifier = requireString(body, 'verifier', { max: 64 });
    const action = body.action;
    if (action !== 'poll' && action !== 'cancel') throw badRequest('action: ожидается "poll" или "cancel".');
    if (!isCode(code) || !B64URL_43.test(verifier)) throw unavailable();
    const row = findHandoff(app, code);
    const now = app.now();
    // A wrong verifier looks exactly like an unknown code.
    if (!row || row.challenge !== challengeOf(verifier) || row.state === 'used' || row.state === 'cancelled') {
      throw unavailable();
    }
    if (action === 'cancel') {
      app.db.prepare("UPDATE desktop_handoffs SET state = 'cancelled', decided_at = ? WHERE code = ?").run(now, code);
      return { body: { status: 'cancelled' } };
    }
    if (row.expires_at <= now) throw unavailable();
    if (row.last_poll_at !== null && now - row.last_poll_at < app.handoffMinPollGapMs) {
      throw new HttpError(429, { code: 'studio_desktop_rate_limited' }, { 'Retry-After': String(POLL_INTERVAL_SECONDS) });
    }
    app.db.prepare('UPDATE desktop_handoffs SET last_poll_at = ? WHERE code = ?').run(now, code);
    if (row.state === 'pending') return { status: 202, body: { status: 'pending', interval: POLL_INTERVAL_SECONDS } };
    if (row.state === 'denied') throw new HttpError(403, { code: 'studio_desktop_denied' });
    // Approved: the code is spent and the desktop gets its own session.
    app.db.prepare("UPDATE desktop_handoffs SET state = 'used' WHERE code = ?").run(code);
    const pair = openSession(app.db, app.tokens, row.user_id!, 'desktop_handoff');
    return { body: { access: pair.access, refresh: pair.refresh, organization_id: row.organization_id } };
  });
}
