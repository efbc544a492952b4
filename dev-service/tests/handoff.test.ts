import { createHash, randomBytes } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PASSWORD, startTestService, type TestService } from './helpers.ts';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService({ handoffMinPollGapMs: 2000 });
});
afterAll(() => svc.close());

interface Attempt {
  code: string;
  verifier: string;
}

/** Starts a hand-off the way the desktop UI does: the challenge is the digest of the raw bytes. */
async function start(): Promise<Attempt> {
  const raw = randomBytes(32);
  const verifier = raw.toString('base64url');
  const challenge = createHash('sha256').update(raw).digest('base64url');
  const res = await svc.post('/api/auth/studio/desktop/start/', { challenge });
  expect(res.status).toBe(201);
  const body = await res.json();
  expect(Object.keys(body).sort()).toEqual(['code', 'expires_in', 'interval']);
  expect(body).toMatchObject({ expires_in: 300, interval: 3 });
  expect(body.code).toMatch(/^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{10}$/);
  return { code: body.code, verifier };
}

async function exchange(a: Attempt, action = 'poll', verifier = a.verifier) {
  svc.clock.now += 3000; // the desktop polls every 3 seconds
  const res = await svc.post('/api/auth/studio/desktop/exchange/', { code: a.code, verifier, action });
  return { status: res.status, body: await res.json(), retryAfter: res.headers.get('retry-after') };
}

/** A post of the cabinet form, by default as the browser sends it from the page itself. */
function cabinet(fields: Record<string, string>, from: Record<string, string> = { Origin: svc.base, 'Sec-Fetch-Site': 'same-origin' }) {
  return fetch(`${svc.base}/cabinet.html?login=1&studio-desktop=1`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...from },
    body: new URLSearchParams(fields).toString(),
  });
}

describe('desktop hand-off', () => {
  it('waits for the approval on the cabinet page, then hands out one session exactly once', async () => {
    const a = await start();
    expect(await exchange(a)).toMatchObject({ status: 202, body: { status: 'pending', interval: 3 } });

    const page = await fetch(`${svc.base}/cabinet.html?login=1&studio-desktop=1`);
    expect(page.headers.get('content-type')).toContain('text/html');
    const html = await page.text();
    expect(html).toContain('name="code"');
    expect(html).toContain('name="password"');

    const wrong = await cabinet({ code: a.code, username: 'admin', password: 'wrong-one', decision: 'approve' });
    expect(wrong.status).toBe(401);
    expect(await wrong.text()).toContain('Неверный логин или пароль.');
    expect((await exchange(a)).status).toBe(202);

    const ok = await cabinet({ code: a.code.toLowerCase(), username: 'admin', password: PASSWORD, decision: 'approve' });
    expect(ok.status).toBe(200);
    expect(await ok.text()).toContain('Вход подтверждён');

    const done = await exchange(a);
    expect(done.status).toBe(200);
    expect(Object.keys(done.body).sort()).toEqual(['access', 'organization_id', 'refresh']);
    expect(done.body.organization_id).toBe(1);
    const me = await svc.get('/api/me/', done.body.access);
    expect((await me.json()).username).toBe('admin');

    expect(await exchange(a)).toMatchObject({ status: 404, body: { code: 'studio_desktop_unavailable' } });
    expect((await cabinet({ code: a.code, username: 'admin', password: PASSWORD, decision: 'approve' })).status).toBe(410);
  });

  it('answers a denied code with 403 and an unknown verifier like an unknown code', async () => {
    const a = await start();
    const other = randomBytes(32).toString('base64url');
    expect(await exchange(a, 'poll', other)).toEqual({ status: 404, body: { code: 'studio_desktop_unavailable' }, retryAfter: null });
    // Refusing needs the person's sign-in just as approving does.
    expect((await cabinet({ code: a.code, decision: 'deny' })).status).toBe(401);
    expect((await exchange(a)).status).toBe(202);
    expect((await cabinet({ code: a.code, username: 'worker', password: PASSWORD, decision: 'deny' })).status).toBe(200);
    expect(await exchange(a)).toMatchObject({ status: 403, body: { code: 'studio_desktop_denied' } });
  });

  it.each([
    ['another site', { Origin: 'http://evil.example', 'Sec-Fetch-Site': 'cross-site' }],
    ['a same-site page of another origin', { Origin: 'http://localhost:1', 'Sec-Fetch-Site': 'same-site' }],
    ['no Origin', { 'Sec-Fetch-Site': 'same-origin' }],
    ['no Sec-Fetch-Site', { Origin: '' }],
  ])('refuses a cabinet decision posted from %s and leaves the code pending', async (_name, from) => {
    const a = await start();
    const headers = Object.fromEntries(Object.entries(from).map(([k, v]) => [k, v || svc.base]));
    for (const decision of ['approve', 'deny']) {
      const res = await cabinet({ code: a.code, username: 'admin', password: PASSWORD, decision }, headers);
      expect(res.status).toBe(403);
      expect(res.headers.get('x-frame-options')).toBe('DENY');
    }
    expect((await exchange(a)).status).toBe(202);
  });

  it('refuses a challenge that is the digest of the verifier text instead of its bytes', async () => {
    const raw = randomBytes(32);
    const verifier = raw.toString('base64url');
    const challenge = createHash('sha256').update(verifier).digest('base64url');
    const res = await svc.post('/api/auth/studio/desktop/start/', { challenge });
    const { code } = await res.json();
    expect(await exchange({ code, verifier })).toMatchObject({ status: 404 });
  });

  it('limits the poll rate with 429 and "Retry-After: 3"', async () => {
    const a = await start();
    expect((await exchange(a)).status).toBe(202);
    const res = await svc.post('/api/auth/studio/desktop/exchange/', { ...a, action: 'poll' });
    expect(res.status).toBe(429);
    expect(res.headers.get('retry-after')).toBe('3');
    expect(await res.json()).toEqual({ code: 'studio_desktop_rate_limited' });
  });

  it('ends a code by cancel or by expiry', async () => {
    const cancelled = await start();
    expect((await exchange(cancelled, 'cancel')).status).toBe(200);
    expect((await exchange(cancelled)).status).toBe(404);
    expect((await cabinet({ code: cancelled.code, username: 'admin', password: PASSWORD, decision: 'approve' })).status).toBe(410);

    const late = await start();
    svc.clock.now += 300_000;
    expect(await exchange(late)).toMatchObject({ status: 404, body: { code: 'studio_desktop_unavailable' } });
  });

  it.each([
    [{ challenge: 'short' }],
    [{ challenge: 'x'.repeat(42) + '=' }],
    [{}],
  ])('refuses a malformed start %j with 400', async (body) => {
    expect((await svc.post('/api/auth/studio/desktop/start/', body)).status).toBe(400);
  });

  it('serves the cabinet page under a strict content-security policy', async () => {
    const res = await fetch(`${svc.base}/cabinet.html?login=1&studio-desktop=1`);
    expect(res.headers.get('content-security-policy')).toContain("script-src 'self'");
    expect(res.headers.get('x-frame-options')).toBe('DENY');
    const js = await fetch(`${svc.base}/cabinet.js`);
    expect(js.headers.get('content-type')).toContain('text/javascript');
  });
});
