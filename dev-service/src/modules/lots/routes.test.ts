import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
const token: Record<string, string> = {};
beforeAll(async () => {
  svc = await startTestService();
  for (const u of ['master', 'planner', 'site-planner', 'worker']) token[u] = (await svc.signIn(u)).access;
});
afterAll(() => svc.close());

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const json = async (res: Response | Promise<Response>): Promise<any> => (await res).json();
const one = <T>(sql: string, ...args: unknown[]) => svc.db.prepare(sql).get(...args) as T;
const count = (sql: string, ...args: unknown[]) => one<{ n: number }>(sql, ...args).n;
const lot = (code: string) => one<{ id: number }>('SELECT id FROM order_lots WHERE code = ?', code).id;
const link = (from: string, to: string) => one<{ id: number }>(`SELECT l.id FROM interop_links l JOIN work_centers f ON f.id = l.from_center_id
  JOIN work_centers t ON t.id = l.to_center_id WHERE f.name = ? AND t.name = ?`, from, to).id;
const orderId = (number: string) => one<{ id: number }>('SELECT id FROM production_orders WHERE number = ?', number).id;
const stepIds = (number: string) => (svc.db.prepare('SELECT id FROM order_steps WHERE order_id = ? ORDER BY position').all(orderId(number)) as { id: number }[]).map((s) => s.id);
const ASSEMBLY = 'Участок сборки редукторов';
const STAND = 'Испытательный стенд';
const transfer = (body: Record<string, unknown>, user = 'master', query = '') => svc.post(`/api/internal-transfers/?organization=1${query}`, body, token[user]);
const pull = (step: number, key: string, user = 'master') =>
  svc.post(`/api/order-steps/${step}/authorize-pull-batch/?organization=1${user === 'site-planner' ? '&site=1' : ''}`, { idempotency_key: key }, token[user]);
const transfers = () => count('SELECT COUNT(*) AS n FROM internal_transfers');

describe('reads', () => {
  it('lists the lots of an order, the links and the transfers, a plant user within its plant', async () => {
    const lots = await json(svc.get(`/api/production-lots/?organization=1&order=${orderId('ЗП-2026-0141')}`, token.master));
    expect(lots.map((l: { code: string }) => l.code)).toEqual(['Л-0141-01', 'Л-0141-02', 'Л-0141-03', 'Л-0141-04', 'Л-0141-05', 'Л-0141-06', 'Л-0141-07', 'Л-0141-08']);
    expect(new Set(lots.map((l: { status: string }) => l.status))).toEqual(new Set(['good', 'wip', 'rework', 'scrap', 'consumed']));
    expect(lots.find((l: { code: string }) => l.code === 'Л-0141-06')).toMatchObject({ qty: '1', parents: [lot('Л-0141-05')] });

    const all = await json(svc.get('/api/interop-links/?organization=1', token.master));
    const plant = await json(svc.get('/api/interop-links/?organization=1&site=1', token['site-planner']));
    expect(all.some((l: { site: number }) => l.site === 2)).toBe(true);
    expect(plant.length).toBeGreaterThan(0);
    expect(plant.every((l: { site: number }) => l.site === 1)).toBe(true);
    expect(plant[0]).toMatchObject({ from_name: ASSEMBLY, to_name: STAND, transport: 'Тележка', move_time_min: 10 });

    const list = await json(svc.get(`/api/internal-transfers/?organization=1&order=${orderId('ЗП-2026-0141')}`, token.master));
    expect(list.map((t: { lot_code: string; status: string }) => `${t.lot_code} ${t.status}`).sort()).toEqual(['Л-0141-01 received', 'Л-0141-02 in_transit']);
  });

  it('marks the carried-over order as legacy, without a registered final output, and lists its lots', async () => {
    const id = orderId('ЗП-2025-0907');
    expect((await json(svc.get(`/api/orders/${id}/?organization=1`, token.master))).execution_detail).toBe('legacy');
    const doc = await json(svc.get(`/api/orders/${id}/tracking/?organization=1`, token.planner));
    expect(doc.order.execution_detail).toBe('legacy');
    expect(doc.progress.registered_final_operation_output.qty).toBeNull();
    expect((await json(svc.get(`/api/orders/${orderId('ЗП-2026-0141')}/?organization=1`, token.master))).execution_detail).toBe('native');
    expect((await json(svc.get(`/api/production-lots/?organization=1&order=${id}`, token.master))).map((l: { code: string }) => l.code)).toEqual(['Л-0907-01']);
  });

  it.each([
    ['a plant user naming another plant', 'site-planner', '/api/interop-links/?organization=1&site=2', 403],
    ['a plant user without its plant named', 'site-planner', '/api/internal-transfers/?organization=1', 403],
    ['a plant user reading lots of another plant', 'site-planner', () => `/api/production-lots/?organization=1&site=1&order=${orderId('ЗП-2026-0144')}`, 403],
    ['lots without an order', 'master', '/api/production-lots/?organization=1', 400],
    ['a worker without floor rights', 'worker', '/api/interop-links/?organization=1', 403],
  ])('%s is refused', async (_name, user, path, status) => {
    expect((await svc.get(typeof path === 'function' ? path() : path, token[user])).status).toBe(status);
  });
});

describe('transfers', () => {
  it('apply once per key: the repeat answers the first transfer, another body with the key is 409', async () => {
    const key = randomUUID();
    const body = { idempotency_key: key, lot: lot('Л-0141-03'), route_link: link(ASSEMBLY, STAND), qty: '2.5', notes: '\u00a0на обкатку ' };
    const before = transfers();
    const first = await transfer(body);
    expect(first.status).toBe(201);
    const sent = await json(first);
    expect(sent).toMatchObject({ organization: 1, lot: body.lot, route_link: body.route_link, idempotency_key: key, qty: '2.5', notes: 'на обкатку',
      status: 'in_transit', lot_code: 'Л-0141-03', from_center_name: ASSEMBLY, to_center_name: STAND, transport_label: 'Тележка' });
    expect(sent.dispatched_by).toBe(one<{ id: number }>("SELECT id FROM users WHERE username = 'master'").id);
    expect(await json(transfer(body))).toEqual(sent);
    expect((await transfer({ ...body, qty: '2.4' })).status).toBe(409);
    expect(transfers()).toBe(before + 1);
  });

  it('never sends more than what of the lot is not on its way, and a refusal leaves the key free', async () => {
    const key = randomUUID();
    const body = { idempotency_key: key, lot: lot('Л-0141-04'), route_link: link(ASSEMBLY, STAND), qty: '6.001', notes: '' };
    const refused = await transfer(body);
    expect(refused.status).toBe(409);
    expect((await json(refused)).detail).toBe('Передать можно не больше остатка партии: 6.');
    expect((await transfer({ ...body, qty: '4' })).status).toBe(201);
    const rest = await transfer({ ...body, idempotency_key: randomUUID(), qty: '2.001' });
    expect((await json(rest)).detail).toBe('Передать можно не больше остатка партии: 2.');
  });

  it.each([
    ['a negative quantity', { qty: '-1' }, 400],
    ['a zero quantity', { qty: '0.000' }, 400],
    ['four decimals', { qty: '1.0001' }, 400],
    ['a number instead of a decimal text', { qty: 1 }, 400],
    ['notes over 4000 characters', { notes: 'x'.repeat(4001) }, 400],
    ['an unknown member', { order: 1 }, 400],
    ['a key that is no UUID', { idempotency_key: 'k-1' }, 400],
    ['an unknown lot', { lot: 999999 }, 404],
    ['a link that does not start at the lot', () => ({ route_link: link(STAND, ASSEMBLY) }), 409],
    ['a link of another plant', () => ({ route_link: link('Листогиб Amada HG', 'Сварочный пост 1') }), 400],
    ['a scrapped lot', () => ({ lot: lot('Л-0141-07'), route_link: link(STAND, ASSEMBLY) }), 409],
  ])('refuses %s and writes nothing', async (_name, over, status) => {
    const base = { idempotency_key: randomUUID(), lot: lot('Л-0141-01'), route_link: link(ASSEMBLY, STAND), qty: '0.5', notes: '' };
    const before = transfers();
    const res = await transfer({ ...base, ...(typeof over === 'function' ? over() : over) });
    expect(res.status).toBe(status);
    expect(transfers()).toBe(before);
  });

  it('a plant user sends only lots of its plant', async () => {
    svc.db.prepare(`INSERT INTO membership_sites (membership_id, list, permission, site_id)
      SELECT m.id, 'purpose:execution', '', 1 FROM memberships m JOIN users u ON u.id = m.user_id WHERE u.username = 'site-planner'
      AND NOT EXISTS (SELECT 1 FROM membership_sites s WHERE s.membership_id = m.id AND s.list = 'purpose:execution' AND s.site_id = 1)`).run();
    const lot2 = one<{ id: number }>(`INSERT INTO order_lots (organization_id, order_id, step_id, code, qty_milli, status, created_at)
      VALUES (1, ?, ?, 'Л-0144-T', 1000, 'wip', '2026-01-01T00:00:00Z') RETURNING id`, orderId('ЗП-2026-0144'), stepIds('ЗП-2026-0144')[0]).id;
    const res = await transfer({ idempotency_key: randomUUID(), lot: lot2, route_link: link('Листогиб Amada HG', 'Сварочный пост 1'), qty: '1', notes: '' }, 'site-planner', '&site=1');
    expect(res.status).toBe(403);
  });
});

describe('pull batches', () => {
  it('are sized by the server, never past the order, and a repeat answers the same batch as repeated', async () => {
    const [, running] = stepIds('ЗП-2026-0141'); // order of 24: batches of 5
    const keys = Array.from({ length: 5 }, () => randomUUID());
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    const answers: any[] = [];
    for (const key of keys) {
      const res = await pull(running!, key);
      expect(res.status).toBe(200);
      answers.push(await json(res));
    }
    expect(answers.map((a) => [a.authorized_qty, a.authorized_total])).toEqual([['5', '5'], ['5', '10'], ['5', '15'], ['5', '20'], ['4', '24']]);
    expect(Object.keys(answers[0]).sort()).toEqual(['authorized_qty', 'authorized_total', 'repeated', 'step']);
    expect(answers.every((a) => a.step === running && a.repeated === false)).toBe(true);

    const exhausted = await pull(running!, randomUUID());
    expect(exhausted.status).toBe(409);
    expect(await json(pull(running!, keys[1]!))).toEqual({ ...answers[1], repeated: true });
    const card = await json(svc.get(`/api/orders/${orderId('ЗП-2026-0141')}/?organization=1`, token.master));
    expect(card.steps[1].pull_authorized_qty).toBe('24');
    expect(count('SELECT COUNT(*) AS n FROM pull_batches WHERE step_id = ?', running)).toBe(5);
  });

  it.each([
    ['a plant user who is no manager', 'site-planner', () => stepIds('ЗП-2026-0141')[1]!, 403],
    ['a step that is not running', 'master', () => stepIds('ЗП-2026-0142')[0]!, 409],
    ['a step of a finished order', 'master', () => stepIds('ЗП-2026-0138')[0]!, 409],
    ['an unknown step', 'master', () => 999999, 404],
  ])('refuses %s and leaves the key free', async (_name, user, step, status) => {
    const key = randomUUID();
    expect((await pull(step(), key, user)).status).toBe(status);
    expect(count("SELECT COUNT(*) AS n FROM command_receipts WHERE command_id = ?", key)).toBe(0);
  });

  it('one key never serves two steps', async () => {
    const step = stepIds('ЗП-2026-0143')[0]!;
    await svc.post(`/api/order-steps/${step}/start/?organization=1`, undefined, token.master);
    const key = randomUUID();
    expect((await pull(step, key)).status).toBe(200);
    expect((await pull(stepIds('ЗП-2026-0141')[1]!, key)).status).toBe(409);
  });
});
