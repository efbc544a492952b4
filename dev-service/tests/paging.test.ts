import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from './helpers.ts';

let svc: TestService;
let token: string;
beforeAll(async () => {
  svc = await startTestService();
  token = (await svc.signIn('director')).access;
});
afterAll(() => svc.close());

const get = async (path: string) => {
  const res = await svc.get(path, token);
  return { status: res.status, body: await res.json() };
};

describe('paged lists', () => {
  it('walks every page through next and gets each record once', async () => {
    const total = (svc.db.prepare('SELECT COUNT(*) AS n FROM employees WHERE organization_id = 1').get() as { n: number }).n;
    const first = await get('/api/employees/?organization=1&page_size=7');
    expect(first.body.count).toBe(total);
    const seen: number[] = [];
    let page = first.body;
    let pages = 1;
    for (;;) {
      seen.push(...page.results.map((r: { id: number }) => r.id));
      if (!page.next) break;
      const next = new URL(page.next);
      expect(next.searchParams.get('page')).toBe(String(pages + 1));
      page = (await get(next.pathname + next.search)).body;
      pages += 1;
    }
    expect(pages).toBe(Math.ceil(total / 7));
    expect(new Set(seen).size).toBe(total);
    expect(page.previous).not.toBeNull();
  });

  it('filters by plant and caps the page size', async () => {
    const plant2 = await get('/api/employees/?organization=1&site=2');
    expect(plant2.body.results.every((e: { site: number }) => e.site === 2)).toBe(true);
    expect(plant2.body.count).toBeGreaterThan(0);
    const big = await get('/api/items/?organization=1&page_size=100000');
    expect(big.status).toBe(200);
    expect(big.body.next).toBeNull();
  });

  it.each([
    ['/api/employees/?organization=1&page=99', 404],
    ['/api/employees/?organization=1&page=0', 400],
    ['/api/employees/?organization=1&page_size=abc', 400],
    ['/api/employees/', 400],
    ['/api/employees/?organization=1&organization=2', 400],
    ['/api/employees/?organization=2', 403],
    ['/api/employees/?organization=1&site=3', 403],
    ['/api/employees/?organization=1&site=01', 400],
  ])('answers %s with %i and a JSON detail', async (path, status) => {
    const res = await get(path);
    expect(res.status).toBe(status);
    expect(typeof res.body.detail).toBe('string');
  });
});
