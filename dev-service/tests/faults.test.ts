import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PASSWORD, startTestService, type TestService } from './helpers.ts';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService({ testFaults: true });
});
afterAll(() => svc.close());

const sessions = () => (svc.db.prepare('SELECT COUNT(*) AS n FROM sessions').get() as { n: number }).n;
const arm = (rule: object) => svc.post('/api/test/faults/', rule);
const signIn = () => svc.post('/api/auth/token/', { username: 'planner', password: PASSWORD });

describe('fault injection', () => {
  it.each(['drop', 'cut'])('%s: loses the answer after the change was committed', async (kind) => {
    const before = sessions();
    expect((await arm({ kind, path: '/api/auth/token/', method: 'POST' })).status).toBe(201);
    await expect(signIn().then((res) => res.json())).rejects.toThrow();
    expect(sessions()).toBe(before + 1);
    // One shot: the next request is answered.
    expect((await signIn()).status).toBe(200);
  });

  it('answers a 5xx without handling the request', async () => {
    const before = sessions();
    await arm({ kind: 'status', path: '/api/auth/*', status: 502, times: 2 });
    expect((await signIn()).status).toBe(502);
    expect((await svc.post('/api/auth/refresh/', { refresh: 'x' })).status).toBe(502);
    expect(sessions()).toBe(before);
    expect((await signIn()).status).toBe(200);
  });

  it('delays a request, and clearing removes armed faults', async () => {
    await arm({ kind: 'delay', path: '/api/health/', delay_ms: 300, times: -1 });
    const t = Date.now();
    expect((await svc.get('/api/health/')).status).toBe(200);
    expect(Date.now() - t).toBeGreaterThanOrEqual(290);
    // A delay no test waits out: once cleared, the answer comes at once (a busy machine may still take a while).
    await arm({ kind: 'delay', path: '/api/health/', delay_ms: 120_000, times: -1 });
    expect((await fetch(`${svc.base}/api/test/faults/`, { method: 'DELETE' })).status).toBe(204);
    expect(((await (await fetch(`${svc.base}/api/test/faults/`)).json()) as { rules: unknown[] }).rules).toEqual([]);
    expect((await fetch(`${svc.base}/api/health/`, { signal: AbortSignal.timeout(4_000) })).status).toBe(200);
  });

  it.each([
    [{ kind: 'explode', path: '/api/' }],
    [{ kind: 'status', path: 'api/', status: 503 }],
    [{ kind: 'status', path: '/api/', status: 200 }],
    [{ kind: 'delay', path: '/api/' }],
  ])('refuses the malformed rule %j', async (rule) => {
    expect((await arm(rule)).status).toBe(400);
  });

  it('is absent when the service was started without the test flag', async () => {
    const plain = await startTestService({ seed: false });
    try {
      expect((await plain.post('/api/test/faults/', { kind: 'drop', path: '/api/' })).status).toBe(404);
    } finally {
      await plain.close();
    }
  });
});
