import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
const token: Record<string, string> = {};
beforeAll(async () => {
  svc = await startTestService();
  for (const u of ['master', 'planner', 'site-planner', 'worker', 'storekeeper', 'inspector']) token[u] = (await svc.signIn(u)).access;
  // The plant planner also works the plant's floor: that must not open the other plants.
  svc.db.prepare(`UPDATE memberships SET capabilities = '["tasks","chat","floor"]'
    WHERE user_id = (SELECT id FROM users WHERE username = 'site-planner')`).run();
});
afterAll(() => svc.close());

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const json = async (res: Response | Promise<Response>): Promise<any> => (await res).json();
const one = <T>(sql: string, ...args: unknown[]) => svc.db.prepare(sql).get(...args) as T;
const orderId = (number: string) => one<{ id: number }>('SELECT id FROM production_orders WHERE number = ?', number).id;
const steps = (number: string) => svc.db.prepare('SELECT * FROM order_steps WHERE order_id = ? ORDER BY position').all(orderId(number)) as
  { id: number; status: string; assignee_employee_id: number | null; work_center_id: number; actual_minutes: number | null }[];
const employee = (name: string) => one<{ id: number }>('SELECT id FROM employees WHERE full_name = ?', name).id;
const step = (id: number, action: string, body: unknown = undefined, user = 'master') =>
  svc.post(`/api/order-steps/${id}/${action}/?organization=1`, body, token[user]);
const numbers = (list: { number: string }[]) => list.map((o) => o.number);
const snapshot = () => JSON.stringify(svc.db.prepare('SELECT * FROM order_steps ORDER BY id').all());

describe('board', () => {
  it('puts every released order in the column its steps give, and a plant sees only its own', async () => {
    const board = await json(svc.get('/api/orders/kanban/?organization=1', token.master));
    expect(Object.keys(board).sort()).toEqual(['blocked', 'done', 'in_progress', 'queue']);
    expect(numbers(board.in_progress)).toContain('ЗП-2026-0141');
    expect(numbers(board.done)).toContain('ЗП-2026-0138');
    expect(numbers(board.blocked)).toContain('ЗП-2026-0144');
    expect(numbers(board.queue)).toEqual(expect.arrayContaining(['ЗП-2026-0142', 'ЗП-2026-0145']));
    const all = Object.values(board).flat() as { number: string }[];
    // Scenario, draft and cancelled orders are not on the board.
    expect(numbers(all)).not.toEqual(expect.arrayContaining(['ЗП-2026-0152']));
    expect(numbers(all)).not.toContain('ЗП-2026-0153');
    expect(numbers(all)).not.toContain('ЗП-2026-0155');

    // The board's status filter reads the order list, which the floor's organisation-wide readers may do.
    const list = await json(svc.get('/api/orders/?organization=1', token.master));
    expect(list.results.map((o: { number: string }) => o.number)).toContain('ЗП-2026-0155');
    expect((await svc.get('/api/orders/?organization=1', token.worker)).status).toBe(403);

    const plant = await json(svc.get('/api/orders/kanban/?organization=1&site=1', token['site-planner']));
    expect((Object.values(plant).flat() as { site: number }[]).every((o) => o.site === 1)).toBe(true);
  });

  it.each(['site-planner', 'worker'])("the order list of a plant (a board's status filter) is read by the plant-limited reader %s, and only that plant's", async (user) => {
    const rows: { site: number }[] = [];
    for (let page = 1; ; page++) {
      const body = await json(svc.get(`/api/orders/?organization=1&site=1&page_size=5&page=${page}`, token[user]));
      rows.push(...body.results);
      if (!body.next) break;
    }
    expect(rows.length).toBe(one<{ n: number }>('SELECT COUNT(*) AS n FROM production_orders WHERE site_id = 1').n);
    expect(rows.every((o) => o.site === 1)).toBe(true);
    expect((await svc.get('/api/orders/?organization=1&site=2', token[user])).status).toBe(403);
  });

  it.each(['inspector', 'site-planner'])("lets a plant's reader without the right to perform (%s) read its orders but not drive them", async (user) => {
    const card = await svc.get(`/api/orders/${orderId('ЗП-2026-0141')}/?organization=1&site=1`, token[user]);
    expect(card.status).toBe(200);
    const running = (await json(card)).steps.find((s: { status: string }) => s.status === 'in_progress');
    const before = snapshot();
    for (const [action, body] of [['start', undefined], ['complete', undefined], ['block', { title: 'x' }],
      ['quantity', { kind: 'good', qty: '1', idempotency_key: `${user}-fact-0001` }]] as const) {
      const res = await svc.post(`/api/order-steps/${running.id}/${action}/?organization=1&site=1`, body, token[user]);
      expect(res.status, action).toBe(403);
    }
    expect(snapshot()).toBe(before);
  });

  it.each([
    ['a plant user without the plant named', 'site-planner', '/api/orders/kanban/?organization=1', 403],
    ['a plant user naming another plant', 'site-planner', '/api/orders/kanban/?organization=1&site=2', 403],
    ['a plant user reading an order of another plant', 'site-planner', () => `/api/orders/${orderId('ЗП-2026-0144')}/?organization=1&site=1`, 403],
    ['a storekeeper without floor rights', 'storekeeper', '/api/orders/kanban/?organization=1', 403],
    ['an inspector reading an order of another plant', 'inspector', () => `/api/orders/${orderId('ЗП-2026-0144')}/?organization=1&site=1`, 403],
    ['an inspector without the plant named', 'inspector', '/api/orders/kanban/?organization=1', 403],
    ['an unknown order', 'master', '/api/orders/999999/?organization=1', 404],
  ])('%s is refused', async (_name, user, path, status) => {
    expect((await svc.get(typeof path === 'function' ? path() : path, token[user])).status).toBe(status);
  });
});

describe('step commands', () => {
  it('assign, start and finish move the order across the board and fix the times', async () => {
    const [first, second] = steps('ЗП-2026-0142');
    const people = await json(svc.get(`/api/employees/assignable/?organization=1&work_center=${first.work_center_id}`, token.master));
    const fitter = people.find((p: { full_name: string }) => p.full_name === 'Егоров Михаил Степанович');
    expect(fitter.has_shift).toBe(true);
    expect(people.find((p: { full_name: string }) => p.full_name === 'Павлов Константин Ильич').has_shift).toBe(false);

    const assigned = await step(first.id, 'assign', { employee: fitter.id, assigned_for_at: new Date().toISOString() });
    expect(assigned.status).toBe(200);
    expect((await json(assigned)).steps[0]).toMatchObject({ assignee: fitter.id, assignee_name: 'Егоров Михаил Степанович' });

    expect((await step(first.id, 'start')).status).toBe(200);
    let board = await json(svc.get('/api/orders/kanban/?organization=1', token.master));
    expect(numbers(board.in_progress)).toContain('ЗП-2026-0142');
    // Started 42 minutes ago (moving the clock would expire the sign-in).
    svc.db.prepare('UPDATE order_steps SET started_at = ? WHERE id = ?').run(new Date(svc.clock.now - 42 * 60_000).toISOString(), first.id);
    const done = await json(step(first.id, 'complete', {}));
    expect(done.steps[0]).toMatchObject({ status: 'done', actual_min: 42 });
    expect(done.status).toBe('in_progress');
    // With the second step still queued the order is back in the queue column until it starts.
    board = await json(svc.get('/api/orders/kanban/?organization=1', token.master));
    expect(numbers(board.queue)).toContain('ЗП-2026-0142');
    await step(second.id, 'start');
    const finished = await json(step(second.id, 'complete'));
    expect(finished.status).toBe('done');
    board = await json(svc.get('/api/orders/kanban/?organization=1', token.master));
    expect(numbers(board.done)).toContain('ЗП-2026-0142');
  });

  it.each([
    ['start of a running step', 'ЗП-2026-0141', 1, 'start'],
    ['start of a finished step', 'ЗП-2026-0141', 0, 'start'],
    ['start of a blocked step', 'ЗП-2026-0144', 0, 'start'],
    ['finish of a queued step', 'ЗП-2026-0145', 0, 'complete'],
    ['finish of a blocked step', 'ЗП-2026-0144', 0, 'complete'],
    ['start on an order not yet released', 'ЗП-2026-0153', 0, 'start'],
  ])('%s answers 409 and changes nothing', async (_name, number, index, action) => {
    const before = snapshot();
    expect((await step(steps(number)[index].id, action)).status).toBe(409);
    expect(snapshot()).toBe(before);
  });

  it('assignment: without a shift, by a non-manager, or with bad input is refused and writes nothing', async () => {
    const target = steps('ЗП-2026-0143')[0].id;
    const now = new Date().toISOString();
    const before = snapshot();
    const noShift = await step(target, 'assign', { employee: employee('Павлов Константин Ильич'), assigned_for_at: now });
    expect(noShift.status).toBe(409);
    expect((await json(noShift)).detail).toContain('сотруднику не назначена смена');
    const cases: [unknown, string, number][] = [
      [{ employee: employee('Егоров Михаил Степанович'), assigned_for_at: now }, 'worker', 403],
      [{ employee: employee('Егоров Михаил Степанович'), assigned_for_at: now }, 'site-planner', 403],
      [{ employee: employee('Тарасов Виталий Евгеньевич'), assigned_for_at: now }, 'master', 400],
      [{ employee: -1, assigned_for_at: now }, 'master', 400],
      [{ employee: '5', assigned_for_at: now }, 'master', 400],
      [{ employee: employee('Егоров Михаил Степанович'), assigned_for_at: 'вчера' }, 'master', 400],
      [{ employee: employee('Егоров Михаил Степанович'), assigned_for_at: now, role: 'x' }, 'master', 400],
      [undefined, 'master', 400],
    ];
    for (const [body, user, status] of cases) {
      const res = await step(target, 'assign', body, user);
      expect([JSON.stringify(body), user, res.status]).toEqual([JSON.stringify(body), user, status]);
    }
    expect((await step(target, 'start', { force: true })).status).toBe(400);
    expect(snapshot()).toBe(before);
  });

  it('a block stops the step with its title and moves the order to the blockers', async () => {
    const target = steps('ЗП-2026-0150')[0].id;
    const res = await json(step(target, 'block', { title: 'Проблема на шаге' }));
    expect(res.steps[0]).toMatchObject({ status: 'blocked', block_title: 'Проблема на шаге' });
    const board = await json(svc.get('/api/orders/kanban/?organization=1', token.master));
    expect(numbers(board.blocked)).toContain('ЗП-2026-0150');
  });
});

describe('quantity facts', () => {
  const key = () => crypto.randomUUID();
  const fact = (stepId: number, body: Record<string, unknown>, user = 'master') =>
    step(stepId, 'quantity', { kind: 'good', qty: '1', source_lot: null, reason: '', idempotency_key: key(), ...body }, user);
  const facts = () => one<{ n: number }>('SELECT COUNT(*) AS n FROM order_step_quantity_facts').n;
  // The running assembly order: 24 pieces passed on by its finished first step.
  const running = () => steps('ЗП-2026-0141')[1].id;

  it('keeps the ledger exact and refuses a fact that would take a balance below zero', async () => {
    const good = await fact(running(), { qty: '1.25' });
    expect(good.status).toBe(201);
    expect((await json(good)).quantities).toMatchObject({ input: '24', good: '1.25', in_work: '22.75', available_to_transfer: '1.25' });
    const cases: [Record<string, unknown>, number, string][] = [
      [{ kind: 'scrap', qty: '22.751' }, 409, 'в работе'],
      [{ kind: 'transfer', qty: '1.251' }, 409, 'доступно к передаче'],
      [{ kind: 'good', qty: '-1' }, 400, 'qty'],
      [{ kind: 'good', qty: '0' }, 400, 'qty'],
      [{ kind: 'good', qty: '1.0001' }, 400, 'qty'],
      [{ kind: 'good', qty: 1 }, 400, 'qty'],
      [{ kind: 'moved' }, 400, 'kind'],
      [{ source_lot: 999999 }, 400, 'Партия не относится к этому заказу.'],
      [{ idempotency_key: 'not-a-key' }, 400, 'idempotency_key'],
    ];
    for (const [body, status, text] of cases) {
      const before = facts();
      const res = await fact(running(), body);
      expect([JSON.stringify(body), res.status]).toEqual([JSON.stringify(body), status]);
      expect((await json(res)).detail).toContain(text);
      expect(facts()).toBe(before);
    }
    // A shortfall is for managers; the worker's refusal writes nothing either.
    expect((await fact(running(), { kind: 'shortfall', qty: '0.5' }, 'worker')).status).toBe(403);
    const after = await json(fact(running(), { kind: 'transfer', qty: '1.25' }));
    expect(after.quantities).toMatchObject({ transferred: '1.25', available_to_transfer: '0' });
    expect(after.order_step.quantities.in_work).toBe('22.75');
  });

  it('applies once per key: a repeat answers the first result, another body under the key is refused, a refusal keeps the key free', async () => {
    const k = key();
    const first = await fact(running(), { qty: '0.5', idempotency_key: k });
    const firstBody = await json(first);
    const before = facts();
    const repeat = await fact(running(), { qty: '0.5', idempotency_key: k });
    expect(repeat.status).toBe(201);
    expect(await json(repeat)).toEqual(firstBody);
    expect((await fact(running(), { qty: '0.6', idempotency_key: k })).status).toBe(409);
    expect(facts()).toBe(before);

    const refused = key();
    expect((await fact(steps('ЗП-2026-0145')[0].id, { idempotency_key: refused })).status).toBe(409);
    expect((await fact(running(), { qty: '0.25', idempotency_key: refused })).status).toBe(201);
    expect(facts()).toBe(before + 1);
  });
});

describe('order creation', () => {
  const card = (where: string) => one<{ id: number; product_id: number; site_id: number | null }>(
    `SELECT id, product_id, site_id FROM tech_cards WHERE organization_id = 1 AND ${where} ORDER BY id LIMIT 1`);
  const orders = () => one<{ n: number }>('SELECT COUNT(*) AS n FROM production_orders').n;
  const line = (over: Record<string, unknown> = {}) => {
    const c = card("status = 'published' AND code = 'ПЛ-125-00-000'");
    return {
      organization: 1, site: 1, number: `ПЛ-1a2b3c4d-${Math.random().toString(36).slice(2, 8)}`, product: c.product_id, tech_card: c.id,
      qty: '2.5', due_date: '2027-01-20', customer_name: 'Валы на склад', notes: 'QOR_PLAN_GROUP_V1', materialize: true, ...over,
    };
  };

  it('copies the published card as the route of the new order', async () => {
    const res = await svc.post('/api/orders/?organization=1', line({ number: 'ПЛ-0000aaaa-1' }), token.planner);
    expect(res.status).toBe(201);
    const order = await json(res);
    expect(order).toMatchObject({ number: 'ПЛ-0000aaaa-1', qty: '2.5', site: 1, status: 'planned', customer_name: 'Валы на склад', notes: 'QOR_PLAN_GROUP_V1' });
    expect(order.steps.map((s: { name: string; status: string }) => [s.name, s.status])).toEqual([
      ['Сборка редуктора', 'queue'], ['Обкатка и испытание', 'queue'],
    ]);
    expect((await svc.post('/api/orders/?organization=1', line({ number: 'ПЛ-0000aaaa-1' }), token.planner)).status).toBe(409);
  });

  it.each([
    ['an unpublished card', () => {
      const draft = card("status <> 'published'");
      return { user: 'planner', body: line({ tech_card: draft.id, product: draft.product_id }), status: 400, text: 'опубликованный маршрут' };
    }],
    ['a card of another product', () => ({ user: 'planner', body: line({ product: card("code = 'ПЛ-310-00-000'").product_id }), status: 400, text: 'не относится к изделию' })],
    ['a card of another plant', () => ({ user: 'planner', body: line({ site: 2 }), status: 400, text: 'другого завода' })],
    ['a negative quantity', () => ({ user: 'planner', body: line({ qty: '-1' }), status: 400, text: 'qty' })],
    ['a zero quantity', () => ({ user: 'planner', body: line({ qty: '0.000' }), status: 400, text: 'qty' })],
    ['no materialisation', () => ({ user: 'planner', body: line({ materialize: false }), status: 400, text: 'materialize' })],
    ['an impossible date', () => ({ user: 'planner', body: line({ due_date: '2027-02-30' }), status: 400, text: 'due_date' })],
    ['an unknown field', () => ({ user: 'planner', body: line({ kind: 'x' }), status: 400, text: 'Лишние поля' })],
    ['a worker', () => ({ user: 'worker', body: line(), status: 403, text: '' })],
    ['a plant planner for another plant', () => ({ user: 'site-planner', body: line({ site: 2 }), status: 403, text: '' })],
  ])('%s is refused and nothing is written', async (_name, make) => {
    const { user, body, status, text } = make();
    const before = orders();
    const site = user === 'site-planner' ? `&site=${body.site}` : '';
    const res = await svc.post(`/api/orders/?organization=1${site}`, body, token[user]);
    expect(res.status).toBe(status);
    expect((await json(res)).detail).toContain(text);
    expect(orders()).toBe(before);
  });

  it('a plant planner creates orders of its plant', async () => {
    const res = await svc.post('/api/orders/?organization=1&site=1', line(), token['site-planner']);
    expect(res.status).toBe(201);
    expect((await json(res)).site).toBe(1);
  });
});

describe('tracking document', () => {
  const DECIMAL = /^\d{1,12}(\.\d{1,3})?$/;
  const milli = (s: string) => Math.round(Number(s) * 1000);

  it('holds the route with its recorded quantities, the requirement against issues and returns, and uncomputed progress', async () => {
    const id = orderId('ЗП-2026-0141');
    const res = await svc.get(`/api/orders/${id}/tracking/?organization=1`, token.planner);
    expect(res.status).toBe(200);
    const doc = await json(res);
    expect(doc).toMatchObject({
      schema: 'order-tracking.v1',
      order: { id, organization_id: 1, number: 'ЗП-2026-0141', execution_detail: 'native', requirements_snapshot_at: null },
      hierarchy: { state: 'unavailable', nodes: [] },
      progress: { planned: { percent: null }, actual: { percent: null }, registered_final_operation_output: { basis: 'good_plus_rework_events_not_QC_or_stock_receipt' } },
    });
    expect(Number.isNaN(Date.parse(doc.read_at))).toBe(false);
    const [first, second] = doc.route;
    expect(first.recorded_quantities).toMatchObject({ input: '24', transferred: '24' });
    expect(second.recorded_quantities.input).toBe(first.recorded_quantities.transferred);
    expect(doc.progress.registered_final_operation_output.step_id).toBe(second.step_id);
    for (const entry of doc.route) {
      expect(entry.assignment.basis).toBe('current_assignment_not_physical_location');
      expect(entry.physical_location.state).toBe('unknown');
      expect(Object.values(entry.recorded_quantities).every((v) => DECIMAL.test(v as string))).toBe(true);
    }
    expect(doc.requirements.length).toBeGreaterThan(0);
    for (const r of doc.requirements) {
      expect([r.gross_qty, r.issued_qty, r.returned_qty, r.net_qty].every((v) => DECIMAL.test(v))).toBe(true);
      expect(milli(r.net_qty)).toBe(Math.max(0, milli(r.gross_qty) - milli(r.issued_qty) + milli(r.returned_qty)));
      expect(r.execution).toBeNull();
    }
  });

  it('counts for each material only what was issued and returned for this order, through any of its stock items', async () => {
    const id = orderId('ЗП-2026-0141');
    const read = async () => new Map((await json(svc.get(`/api/orders/${id}/tracking/?organization=1`, token.planner))).requirements
      .map((r: { id: number; issued_qty: string; returned_qty: string }) => [r.id, [milli(r.issued_qty), milli(r.returned_qty)]]));
    const lines = svc.db.prepare(`SELECT b.id, b.component_item_id AS item FROM bom_lines b JOIN items i ON i.id = b.component_item_id
      WHERE b.parent_item_id = (SELECT item_id FROM production_orders WHERE id = ?) AND i.kind IN ('material','purchased') ORDER BY b.position`)
      .all(id) as { id: number; item: number }[];
    expect(lines.length).toBeGreaterThan(1);
    const [a, b] = lines as [{ id: number; item: number }, { id: number; item: number }];
    const before = await read();
    const stockItem = (item: number, code: string) => Number(svc.db.prepare(`INSERT INTO stock_items (organization_id, site_id, catalog_item_id, code, name, unit)
      VALUES (1, 1, ?, ?, 'Тест', 'кг')`).run(item, code).lastInsertRowid);
    const [a1, a2, b1] = [stockItem(a.item, 'TRK-A1'), stockItem(a.item, 'TRK-A2'), stockItem(b.item, 'TRK-B1')];
    const other = orderId('ЗП-2026-0142');
    const move = svc.db.prepare(`INSERT INTO stock_movements (organization_id, warehouse_id, item_id, kind, delta_milli, idempotency_key, order_id, created_at)
      VALUES (1, (SELECT id FROM warehouses WHERE site_id = 1 ORDER BY id LIMIT 1), ?, ?, ?, ?, ?, '2026-12-01T08:00:00Z')`);
    for (const [item, kind, delta, order, key] of [
      [a1, 'issue', -3000, id, 'trk-1'], [a2, 'issue', -1000, id, 'trk-2'], [a1, 'return', 500, id, 'trk-3'],
      [a1, 'issue', -7000, other, 'trk-4'], [b1, 'issue', -2000, other, 'trk-5'], [b1, 'receipt', 9000, null, 'trk-6'],
    ] as const) move.run(item, kind, delta, key, order);
    const after = await read();
    const [[ai, ar], [bi, br]] = [before.get(a.id), before.get(b.id)] as [number, number][];
    expect([after.get(a.id), after.get(b.id)]).toEqual([[ai! + 4000, ar! + 500], [bi, br]]);
  });

  it.each([
    ['a plant user', 'site-planner', '&site=1', 403],
    ['a storekeeper', 'storekeeper', '', 403],
  ])('needs organisation-wide rights: %s is refused', async (_name, user, site, status) => {
    expect((await svc.get(`/api/orders/${orderId('ЗП-2026-0141')}/tracking/?organization=1${site}`, token[user])).status).toBe(status);
  });
});

describe('what the card tells beyond the route', () => {
  const card = (number: string) => json(svc.get(`/api/orders/${orderId(number)}/?organization=1`, token.master));

  it('marks the legacy order, whose last output is no native fact in its tracking', async () => {
    expect((await card('ЗП-2026-0138')).execution_detail).toBe('legacy');
    expect((await card('ЗП-2026-0141')).execution_detail).toBe('native');
    const doc = await json(svc.get(`/api/orders/${orderId('ЗП-2026-0138')}/tracking/?organization=1`, token.planner));
    expect([doc.order.execution_detail, doc.progress.registered_final_operation_output.qty]).toEqual(['legacy', null]);
  });

  it('lists the component orders of an assembly order, and none of a component', async () => {
    const parent = await card('ЗП-2026-0143');
    expect(parent.can_manage_component_orders).toBe(true);
    expect(numbers(parent.component_orders)).toEqual(['ЗП-2026-0150', 'ЗП-2026-0151']);
    const child = await card('ЗП-2026-0150');
    expect([child.can_manage_component_orders, child.component_orders, child.parent_order]).toEqual([false, [], orderId('ЗП-2026-0143')]);
  });

  it('shows a plant only the component orders of its own plant', async () => {
    const moved = orderId('ЗП-2026-0151');
    svc.db.prepare('UPDATE production_orders SET site_id = 2 WHERE id = ?').run(moved);
    try {
      const plant = await json(svc.get(`/api/orders/${orderId('ЗП-2026-0143')}/?organization=1&site=1`, token['site-planner']));
      expect(numbers(plant.component_orders)).toEqual(['ЗП-2026-0150']);
      expect(numbers((await card('ЗП-2026-0143')).component_orders)).toEqual(['ЗП-2026-0150', 'ЗП-2026-0151']);
    } finally {
      svc.db.prepare('UPDATE production_orders SET site_id = 1 WHERE id = ?').run(moved);
    }
  });

  it('carries the quality gates of the card step into the step snapshot', async () => {
    const order = await card('ЗП-2026-0141');
    const gates = order.steps.map((s: { snapshot: { quality_gates: { name: string }[] } }) => s.snapshot.quality_gates.map((g) => g.name));
    expect(gates).toEqual([[], ['Шум и нагрев при обкатке']]);
  });
});
