// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { base64Url, DesktopHandoff, makeVerifier, type HandoffPhase, type HandoffTokens } from './handoff';

type Answer = { status: number; body?: unknown; headers?: Record<string, string> } | 'hang';

interface Sent {
  path: string;
  body: Record<string, unknown>;
  init: RequestInit;
  /** Fake time at which the request went out. */
  at: number;
}

const CODE = 'AB12CD34EF';
const START_OK: Answer = { status: 201, body: { code: CODE, expires_in: 300, interval: 3 } };
const PENDING: Answer = { status: 202, body: { status: 'pending', interval: 3 } };
const TOKENS: Answer = { status: 200, body: { access: 'acc', refresh: 'ref', organization_id: 7 } };

function setup(start: Answer, polls: (n: number) => Answer, adoptResult = true) {
  const sent: Sent[] = [];
  const phases: HandoffPhase[] = [];
  const opened: string[] = [];
  const adopted: HandoffTokens[] = [];
  let pollCount = 0;
  const fetchImpl = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const path = String(input).replace('https://svc.test', '');
    const body = JSON.parse(String(init?.body)) as Record<string, unknown>;
    sent.push({ path, body, init: init ?? {}, at: Date.now() });
    const answer = path.endsWith('/start/') ? start : body.action === 'cancel' ? { status: 200, body: {} } : polls(++pollCount);
    if (answer === 'hang') {
      return new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted'))));
    }
    return new Response(answer.body === undefined ? '' : JSON.stringify(answer.body), { status: answer.status, headers: answer.headers });
  }) as typeof fetch;
  const flow = new DesktopHandoff({
    endpoint: (path) => `https://svc.test${path}`,
    open: async (code) => void opened.push(code),
    adopt: async (tokens) => {
      adopted.push(tokens);
      return adoptResult;
    },
    isCurrent: () => true,
    onPhase: (phase) => phases.push(phase),
    fetch: fetchImpl,
  });
  return { flow, sent, phases, opened, adopted, polls: () => sent.filter((s) => s.body.action === 'poll') };
}

/** Lets real promises (digest, responses) settle while timers stay faked. */
async function settle() {
  for (let i = 0; i < 20; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

/**
 * Runs the flow to its end, moving fake time in small steps and letting real work (the digest)
 * finish between steps, so a slow machine only shifts when things happen, not what happens.
 */
async function finish<T>(done: Promise<T>, limitMs = 400_000): Promise<T> {
  let settled = false;
  void done.then(() => (settled = true), () => (settled = true));
  for (let elapsed = 0; elapsed <= limitMs && !settled; elapsed += 100) {
    await settle();
    if (!settled) await vi.advanceTimersByTimeAsync(100);
  }
  return done;
}

/** Waits, without moving fake time, until the flow shows `phase`. */
async function reach(phases: HandoffPhase[], phase: HandoffPhase) {
  for (let i = 0; i < 10_000 && !phases.includes(phase); i += 1) await settle();
  expect(phases).toContain(phase);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('browser sign-in hand-off', () => {
  it('starts, opens the site with the code, polls every 3 s and adopts the tokens', async () => {
    const t = setup(START_OK, (n) => (n < 3 ? PENDING : TOKENS));
    const done = t.flow.run();
    await reach(t.phases, 'waiting');
    const waitingAt = Date.now();
    expect(t.opened).toEqual([CODE]);
    const start = t.sent[0]!;
    expect(start.init).toMatchObject({ method: 'POST', credentials: 'omit', redirect: 'error', cache: 'no-store', referrerPolicy: 'no-referrer' });
    expect(Object.keys(start.body)).toEqual(['challenge']);

    expect(await finish(done)).toBe('complete');
    const polls = t.polls();
    expect(polls).toHaveLength(3);
    expect(polls[0]!.body).toMatchObject({ code: CODE, action: 'poll' });
    expect(String(polls[0]!.body.verifier)).toHaveLength(43);
    expect(polls[0]!.at - waitingAt).toBeGreaterThanOrEqual(3000);
    expect(polls[1]!.at - polls[0]!.at).toBeGreaterThanOrEqual(3000);
    expect(polls[2]!.at - polls[1]!.at).toBeGreaterThanOrEqual(3000);
    expect(t.adopted).toEqual([{ access: 'acc', refresh: 'ref', organizationId: 7 }]);
    expect(t.phases).toEqual(['starting', 'waiting', 'complete']);
  });

  it('gives up as expired 300 s after the start', async () => {
    const startedAt = Date.now();
    const t = setup(START_OK, () => PENDING);
    expect(await finish(t.flow.run())).toBe('expired');
    const polls = t.polls();
    expect(polls.length).toBeGreaterThanOrEqual(90);
    expect(polls.length).toBeLessThanOrEqual(100);
    expect(polls.at(-1)!.at - startedAt).toBeLessThanOrEqual(300_000);
    expect(Date.now() - startedAt).toBeGreaterThanOrEqual(300_000);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.polls()).toHaveLength(polls.length);
  });

  it.each<[string, Answer, HandoffPhase]>([
    ['expires_in 299', { status: 201, body: { code: CODE, expires_in: 299, interval: 3 } }, 'unavailable'],
    ['an extra member', { status: 201, body: { code: CODE, expires_in: 300, interval: 3, x: 1 } }, 'unavailable'],
    ['a code outside the alphabet', { status: 201, body: { code: 'AB12CD34EI', expires_in: 300, interval: 3 } }, 'unavailable'],
    ['status 200', { status: 200, body: { code: CODE, expires_in: 300, interval: 3 } }, 'unavailable'],
    ['no answer within 10 s', 'hang', 'interrupted'],
  ])('a start answer with %s ends as %s', async (_name, start, phase) => {
    const t = setup(start, () => PENDING);
    expect(await finish(t.flow.run())).toBe(phase);
    expect(t.opened).toEqual([]);
  });

  it.each<[string, Answer, HandoffPhase]>([
    ['429 with Retry-After 5', { status: 429, body: { code: 'studio_desktop_rate_limited' }, headers: { 'Retry-After': '5' } }, 'interrupted'],
    ['denied', { status: 403, body: { code: 'studio_desktop_denied' } }, 'denied'],
    ['unavailable code', { status: 404, body: { code: 'studio_desktop_unavailable' } }, 'expired'],
    ['tokens without organisation', { status: 200, body: { access: 'a', refresh: 'r' } }, 'interrupted'],
    ['pending with another interval', { status: 202, body: { status: 'pending', interval: 5 } }, 'interrupted'],
    ['a server error', { status: 500, body: { detail: 'x' } }, 'interrupted'],
  ])('a poll answer %s ends as %s', async (_name, answer, phase) => {
    const t = setup(START_OK, () => answer);
    expect(await finish(t.flow.run())).toBe(phase);
    expect(t.polls()).toHaveLength(1);
  });

  it('keeps polling after a rate limit without Retry-After or with Retry-After 3', async () => {
    const limited = (retry?: string): Answer => ({
      status: 429,
      body: { code: 'studio_desktop_rate_limited' },
      headers: retry ? { 'Retry-After': retry } : {},
    });
    const t = setup(START_OK, (n) => (n === 1 ? limited() : n === 2 ? limited('3') : TOKENS));
    expect(await finish(t.flow.run())).toBe('complete');
    expect(t.polls()).toHaveLength(3);
  });

  it('tells the service once when cancelled while waiting', async () => {
    const t = setup(START_OK, () => PENDING);
    const done = t.flow.run();
    await reach(t.phases, 'waiting');
    await t.flow.cancel(false);
    await t.flow.cancel(false);
    expect(await done).toBe('cancelled');
    expect(t.phases).toEqual(['starting', 'waiting', 'cancelled']);
    expect(t.sent.filter((s) => s.body.action === 'cancel')).toHaveLength(1);
  });

  it('sends no cancel once the code was used', async () => {
    const t = setup(START_OK, () => TOKENS);
    let release: (value: boolean) => void = () => undefined;
    const adoptGate = new Promise<boolean>((resolve) => (release = resolve));
    const flow = new DesktopHandoff({
      endpoint: (path) => `https://svc.test${path}`,
      open: async () => undefined,
      adopt: () => adoptGate,
      isCurrent: () => true,
      onPhase: () => undefined,
      fetch: (t.flow as unknown as { fetchImpl: typeof fetch }).fetchImpl,
    });
    const done = flow.run();
    for (let i = 0; i < 10_000 && t.polls().length === 0; i += 1) {
      await settle();
      await vi.advanceTimersByTimeAsync(100);
    }
    await settle();
    await flow.cancel(true);
    release(true);
    await done;
    expect(t.sent.filter((s) => s.body.action === 'cancel')).toHaveLength(0);
  });
});

describe('verifier and challenge', () => {
  it('hashes the raw bytes, not the verifier text', async () => {
    const raw = new Uint8Array(32).map((_, i) => i * 7);
    const { verifier, challenge } = await makeVerifier(raw);
    expect(verifier).toBe(base64Url(raw));
    expect(verifier).toHaveLength(43);
    expect(challenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const ofText = base64Url(new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier))));
    expect(challenge).not.toBe(ofText);
  });
});
