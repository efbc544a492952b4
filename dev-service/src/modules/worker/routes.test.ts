import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
const token: Record<string, string> = {};
beforeAll(async () => {
  svc = await startTestService();
  for (const u of ['admin', 'master', 'worker', 'storekeeper', 'inspector', 'director']) token[u] = (await svc.signIn(u)).access;
});
afterAll(() => svc.close());

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const json = async (res: Response | Promise<Response>): Promise<any> => (await res).json();
const one = <T>(sql: string, ...args: unknown[]) => svc.db.prepare(sql).get(...args) as T;
const stepNamed = (name: string) => one<{ id: number; revision: number; status: string }>(
  "SELECT s.id, s.revision, s.status FROM order_steps s JOIN production_orders o ON o.id = s.order_id WHERE o.number = 'ЗП-2026-0210' AND s.name = ?", name);
const moscow = (hhmm: string) => {
  svc.clock.now = Date.parse(`2026-12-14T${hhmm}:00+03:00`);
};
const sync = (actions: { client_id?: string; action_type: string; payload: Record<string, unknown> }[], user = 'worker') =>
  json(svc.post('/api/offline-actions/sync/', { organization: 1, actions: actions.map((a) => ({ client_id: randomUUID(), ...a })) }, token[user]));
const facts = (step: number) => one<{ n: number }>('SELECT COUNT(*) AS n FROM order_step_quantity_facts WHERE step_id = ?', step).n;
const inbox = (user: string) => one<{ n: number }>('SELECT COUNT(*) AS n FROM inbox_messages m JOIN users u ON u.id = m.recipient_id WHERE u.username = ?', user).n;
const lot = () => one<{ id: number }>("SELECT id FROM order_lots WHERE code = 'L-0210-01'").id;
const detail = (id: number) => json(svc.get(`/api/me/worker-tasks/${id}/?organization=1`, token.worker));

describe('workspaces', () => {
  it.each([
    ['worker', ['worker']],
    ['master', ['master']],
    ['inspector', ['quality']],
    ['storekeeper', ['warehouse']],
    ['director', ['warehouse', 'director']],
    ['admin', ['master', 'quality', 'warehouse']],
  ])('%s is granted the workspaces of its purposes', async (user, keys) => {
    const answer = await json(svc.get('/api/me/mobile-workspaces/?organization=1', token[user]));
    expect(answer.organization).toBe(1);
    expect(answer.modes.map((m: { key: string }) => m.key)).toEqual(keys);
  });

  it('names the workspaces that may open a linked operation, and refuses foreign or malformed links', async () => {
    const own = stepNamed('Шлифование шеек').id;
    const foreign = stepNamed('Контрольная операция').id;
    expect(await json(svc.get(`/api/me/mobile-workspaces/?organization=1&task=${own}`, token.worker))).toMatchObject({ task: own, handover_surfaces: ['worker'] });
    expect(await json(svc.get(`/api/me/mobile-workspaces/?organization=1&task=${own}`, token.admin))).toMatchObject({ handover_surfaces: ['master', 'quality'] });
    for (const [query, status] of [[`task=${foreign}`, 404], ['task=999999', 404], ['task=12&task=13', 400], ['task=01', 400],
      ['task_kind=additional', 400], [`task=${own}&task_kind=other`, 400], [`task=${own}&task_kind=additional`, 404]] as const) {
      expect((await svc.get(`/api/me/mobile-workspaces/?organization=1&${query}`, token.worker)).status, query).toBe(status);
    }
    // An additional task opens for its assignee only.
    const extra = (svc.db.prepare(`SELECT t.id FROM workplace_tasks t JOIN users u ON u.id = t.assignee_user_id
      WHERE u.username = 'worker' ORDER BY t.id LIMIT 1`).get() as { id: number }).id;
    expect((await svc.get(`/api/me/mobile-workspaces/?organization=1&task=${extra}&task_kind=additional`, token.worker)).status).toBe(200);
    expect((await svc.get(`/api/me/mobile-workspaces/?organization=1&task=${extra}&task_kind=additional`, token.admin)).status).toBe(404);
  });
});

describe('my operations', () => {
  it('lists every status inside the shift and only started work outside it', async () => {
    moscow('10:00');
    const inside = await json(svc.get('/api/me/worker-tasks/?organization=1', token.worker));
    expect(inside).toMatchObject({ shift_state: 'in_shift', profile_present: true });
    expect(inside.items.map((i: { status: string }) => i.status).sort()).toEqual(['blocked', 'done', 'in_progress', 'paused', 'queue']);
    const running = inside.items.find((i: { status: string }) => i.status === 'in_progress');
    expect(running).toMatchObject({ order_number: 'ЗП-2026-0210', quantities: { good: '0', scrap: '0', in_work: '20' }, work_center: expect.any(String) });

    moscow('22:30');
    const outside = await json(svc.get('/api/me/worker-tasks/?organization=1', token.worker));
    expect(outside.shift_state).toBe('outside_shift_started_only');
    expect(outside.items.map((i: { status: string }) => i.status).sort()).toEqual(['blocked', 'in_progress', 'paused']);

    // Without a personal shift the plant calendar decides; without either, availability is unknown.
    // Each reading signs in anew: the clock jumps days, beyond the life of an access token.
    const state = async () => (await json(svc.get('/api/me/worker-tasks/?organization=1', (await svc.signIn('worker')).access))).shift_state;
    const petrov = "(SELECT id FROM employees WHERE full_name LIKE 'Петров%')";
    svc.db.prepare(`DELETE FROM employee_shifts WHERE employee_id = ${petrov}`).run();
    svc.db.prepare('DELETE FROM calendar_exceptions').run();
    svc.db.prepare('DELETE FROM work_calendars').run();
    expect(await state()).toBe('availability_unknown_started_only');
    const calendar = Number(svc.db.prepare(`INSERT INTO work_calendars (organization_id, site_id, timezone, weekdays, shift_start_min, shift_end_min)
      VALUES (1, 1, 'Europe/Moscow', '12345', 480, 1020)`).run().lastInsertRowid);
    svc.db.prepare("INSERT INTO calendar_exceptions (calendar_id, day, is_working) VALUES (?, '2026-12-19', 1)").run(calendar);
    // 2026-12-14 is a Monday; the 19th a Saturday made a working day.
    for (const [at, expected] of [['2026-12-14T10:00', 'in_factory_window'], ['2026-12-14T17:00', 'outside_factory_started_only'],
      ['2026-12-13T10:00', 'outside_factory_started_only'], ['2026-12-19T08:00', 'in_factory_window']] as const) {
      svc.clock.now = Date.parse(`${at}:00+03:00`);
      expect(await state(), at).toBe(expected);
    }
    // A personal shift wins over the calendar, also across midnight.
    svc.db.prepare(`INSERT INTO employee_shifts (employee_id, name, start_min, end_min) SELECT id, 'Ночная смена', 1320, 360 FROM employees WHERE full_name LIKE 'Петров%'`).run();
    for (const [at, expected] of [['2026-12-14T23:00', 'in_shift'], ['2026-12-15T05:59', 'in_shift'], ['2026-12-15T06:00', 'outside_shift_started_only']] as const) {
      svc.clock.now = Date.parse(`${at}:00+03:00`);
      expect(await state(), at).toBe(expected);
    }
    svc.db.prepare(`UPDATE employee_shifts SET start_min = 480, end_min = 1200 WHERE employee_id = ${petrov}`).run();
    moscow('10:00');
    token.worker = (await svc.signIn('worker')).access;
    moscow('10:00');

    const d = await detail(running.id);
    expect(d).toMatchObject({ id: running.id, requires_input_lot: true, input_lots: [{ id: lot(), code: 'L-0210-01' }] });
    expect(d.movement).toContain('Токарная черновая');
    expect((await svc.get(`/api/me/worker-tasks/${stepNamed('Контрольная операция').id}/?organization=1`, token.worker)).status).toBe(404);
    const nobody = await json(svc.get('/api/me/worker-tasks/?organization=1', token.storekeeper));
    expect(nobody.items).toEqual([]);
  });
});

describe('offline actions', () => {
  it('applies each key once, routes a signal to the centre master, and a repeat changes nothing', async () => {
    moscow('10:00');
    const running = stepNamed('Токарная чистовая').id;
    const actions = [
      { client_id: randomUUID(), action_type: 'quantity_fact', payload: { step_id: running, kind: 'good', qty: '2.5', reason: '', source_lot: lot() } },
      { client_id: randomUUID(), action_type: 'quantity_fact', payload: { step_id: running, kind: 'scrap', qty: '0.5', reason: 'Задир', source_lot: null } },
      { client_id: randomUUID(), action_type: 'andon_open', payload: { step_id: running, title: 'Нужна помощь', description: 'Вибрация' } },
    ];
    const masterBefore = inbox('master');
    const first = await sync(actions);
    expect(first.results.map((r: { status: string }) => r.status)).toEqual(['applied', 'applied', 'applied']);
    expect(first.results[2]).toMatchObject({ routing: 'notified', issue_id: expect.any(Number) });
    const again = await sync(actions);
    expect(again.results.map((r: { status: string }) => r.status)).toEqual(['already_applied', 'already_applied', 'already_applied']);
    expect(again.results[2].issue_id).toBe(first.results[2].issue_id);
    expect(facts(running)).toBe(2);
    expect(inbox('master')).toBe(masterBefore + 1);
    expect((await detail(running)).quantities).toEqual({ good: '2.5', scrap: '0.5', in_work: '17' });
    expect((await detail(running)).open_alarms).toBe(1);

    // A centre whose workshop has no master keeps the signal in the list without a personal message.
    svc.db.prepare("UPDATE order_steps SET work_center_id = (SELECT id FROM work_centers WHERE code = 'P01') WHERE id = ?").run(running);
    const unrouted = await sync([{ action_type: 'andon_open', payload: { step_id: running, title: 'Печь', description: '' } }]);
    expect(unrouted.results[0]).toMatchObject({ status: 'applied', routing: 'unrouted' });
    expect(inbox('master')).toBe(masterBefore + 1);
    svc.db.prepare("UPDATE order_steps SET work_center_id = (SELECT id FROM work_centers WHERE code = 'T01') WHERE id = ?").run(running);

    // The same key with another payload, or for another step, is refused.
    const reused = await sync([{ ...actions[0], payload: { ...actions[0].payload, qty: '3' } }]);
    expect(reused.results[0]).toMatchObject({ status: 'rejected', http_status: 409 });
    const blocked = stepNamed('Зубофрезерование').id;
    const otherStep = await sync([{ ...actions[1], payload: { ...actions[1].payload, step_id: blocked } }]);
    expect(otherStep.results[0]).toMatchObject({ status: 'rejected', http_status: 409, code: 'command_key_reused' });
    expect(facts(blocked)).toBe(0);
  });

  it('refuses bad actions writing nothing, and stops the batch at the first refusal', async () => {
    moscow('10:00');
    const running = stepNamed('Токарная чистовая').id;
    const foreign = stepNamed('Контрольная операция').id;
    const fact = (payload: Record<string, unknown>) => ({ action_type: 'quantity_fact', payload: { step_id: running, kind: 'good', qty: '1', reason: '', source_lot: lot(), ...payload } });
    const cases: [string, { action_type: string; payload: Record<string, unknown> }, RegExp][] = [
      ['malformed quantity', fact({ qty: '1,5' }), /qty/],
      ['zero', fact({ qty: '0' }), /qty/],
      ['above the quantity in work', fact({ qty: '1000' }), /в работе/],
      ['scrap without a reason', fact({ kind: 'scrap', reason: '  ' }), /причину брака/],
      ['good without the input lot', fact({ source_lot: null }), /входящая партия/],
      ['a lot of another order', fact({ source_lot: 1 }), /Партия не относится/],
      ['a foreign step', { action_type: 'andon_open', payload: { step_id: foreign, title: 'x', description: '' } }, /другому исполнителю/],
      ['a signal without a title', { action_type: 'andon_open', payload: { step_id: running, title: ' ', description: '' } }, /title/],
      ['a wrong transition', { action_type: 'step_start', payload: { step_id: running } }, /в очереди/],
      ['an unknown type', { action_type: 'teleport', payload: { step_id: running } }, /Неизвестный тип/],
    ];
    const queued = stepNamed('Шлифование шеек');
    for (const [name, bad, message] of cases) {
      const before = { facts: facts(running), signals: one<{ n: number }>('SELECT COUNT(*) AS n FROM andon_signals').n };
      const answer = await sync([fact({ qty: '0.001' }), bad, { action_type: 'step_start', payload: { step_id: queued.id } }]);
      expect(answer.results.map((r: { status: string }) => r.status), name).toEqual(['applied', 'rejected', 'skipped']);
      expect(answer.results[1].error, name).toMatch(message);
      expect(facts(running), name).toBe(before.facts + 1);
      expect(one<{ n: number }>('SELECT COUNT(*) AS n FROM andon_signals').n, name).toBe(before.signals);
      expect(stepNamed('Шлифование шеек').status, name).toBe('queue');
    }
  });

  it('records a fact on another worker\'s step only for those who may drive the plant\'s work, as the order card does', async () => {
    moscow('10:00');
    const running = stepNamed('Токарная чистовая').id;
    const fact = (qty: string) => ({ action_type: 'quantity_fact', payload: { step_id: running, kind: 'good', qty, reason: '', source_lot: lot() } });
    // Who may drive the work here (a plant master, the organisation-wide planner) records it; a plant
    // planner who only views the floor, or a storekeeper, does not.
    const cases: [string, string][] = [['master', 'applied'], ['planner', 'applied'], ['site-planner', 'rejected'], ['storekeeper', 'rejected']];
    for (const [user, status] of cases) {
      token[user] ??= (await svc.signIn(user)).access;
      const before = facts(running);
      const answer = await sync([fact('0.001')], user);
      expect([user, answer.results[0].status]).toEqual([user, status]);
      expect([user, facts(running)]).toEqual([user, before + (status === 'applied' ? 1 : 0)]);
      if (status === 'rejected') expect(answer.results[0].http_status).toBe(403);
    }
    // A shortfall is for managers: a plant master and the organisation-wide planning office, not the worker.
    const shortfall = { action_type: 'quantity_fact', payload: { step_id: running, kind: 'shortfall', qty: '0.001', reason: 'Недостача', source_lot: null } };
    for (const [user, status] of [['master', 'applied'], ['planner', 'applied'], ['worker', 'rejected']]) {
      expect([user, (await sync([shortfall], user)).results[0].status]).toEqual([user, status]);
    }
  });

  it('shares keys with the order card: a fact sent there and queued again is applied once', async () => {
    const running = stepNamed('Токарная чистовая').id;
    const key = randomUUID();
    const body = { kind: 'good', qty: '1', source_lot: lot(), reason: '', idempotency_key: key };
    expect((await svc.post(`/api/order-steps/${running}/quantity/?organization=1&site=1`, body, token.master)).status).toBe(201);
    const before = facts(running);
    const answer = await sync([{ client_id: key, action_type: 'quantity_fact', payload: { step_id: running, kind: 'good', qty: '1', source_lot: lot(), reason: '' } }], 'master');
    expect(answer.results[0].status).toBe('already_applied');
    expect(facts(running)).toBe(before);
  });
});

describe('work events', () => {
  const event = (step: number, body: Record<string, unknown>) => svc.post(`/api/order-steps/${step}/work-events/?organization=1`, body, token.worker);

  it('moves the step against its revision once per key, and finishing hands over to the next assignee', async () => {
    moscow('10:00');
    const queued = stepNamed('Шлифование шеек');
    const key = randomUUID();
    const start = { action: 'start', occurred_at: new Date(svc.clock.now).toISOString(), reason: '', expected_revision: queued.revision, idempotency_key: key };
    const first = await event(queued.id, start);
    expect(first.status).toBe(201);
    const answer = await json(first);
    expect(answer).toMatchObject({ task: { id: queued.id, status: 'in_progress' }, event: { action: 'start', id: expect.any(Number) }, repeated: false });
    const repeat = await event(queued.id, start);
    expect(repeat.status).toBe(200);
    expect((await json(repeat)).repeated).toBe(true);
    expect((await event(queued.id, { ...start, reason: 'другое' })).status).toBe(409);

    const stale = await event(queued.id, { ...start, action: 'pause', idempotency_key: randomUUID() });
    expect(stale.status).toBe(409);
    expect((await json(stale)).code).toBe('stale_revision');
    const future = await event(queued.id, { ...start, action: 'pause', occurred_at: new Date(svc.clock.now + 3_600_000).toISOString(),
      expected_revision: answer.task.revision, idempotency_key: randomUUID() });
    expect(future.status).toBe(422);
    expect((await event(queued.id, { ...start, action: 'finish', expected_revision: answer.task.revision, idempotency_key: 'short' })).status).toBe(400);

    const handovers = () => one<{ n: number }>("SELECT COUNT(*) AS n FROM handover_notifications h JOIN users u ON u.id = h.recipient_id WHERE u.username = 'master'").n;
    const before = handovers();
    const finish = await event(queued.id, { ...start, action: 'finish', expected_revision: answer.task.revision, idempotency_key: randomUUID() });
    expect(finish.status).toBe(201);
    expect(handovers()).toBe(before + 1);
    const messages = await json(svc.get('/api/me/handover-notifications/?organization=1', token.master));
    expect(messages.organization).toBe(1);
    expect(messages.items[0]).toMatchObject({ title: 'Можно начинать: Контрольная операция', task: stepNamed('Контрольная операция').id });
    expect((await json(svc.get('/api/me/handover-notifications/?organization=1', token.worker))).items.length).toBeGreaterThan(0);
  });
});

describe('repeats after the operation has passed to someone else', () => {
  it('answers what was applied, as an action of the queue and as a work event', async () => {
    moscow('10:00');
    const running = stepNamed('Токарная чистовая');
    const signal = { client_id: randomUUID(), action_type: 'andon_open', payload: { step_id: running.id, title: 'Нет оснастки', description: '' } };
    const pause = { action: 'pause', occurred_at: new Date(svc.clock.now).toISOString(), reason: 'обед', expected_revision: running.revision, idempotency_key: randomUUID() };
    const post = () => svc.post(`/api/order-steps/${running.id}/work-events/?organization=1`, pause, token.worker);
    const fact = { client_id: randomUUID(), action_type: 'quantity_fact', payload: { step_id: running.id, kind: 'good', qty: '0.001', reason: '', source_lot: lot() } };
    const first = await sync([signal, fact]);
    expect(first.results.map((r: { status: string }) => r.status)).toEqual(['applied', 'applied']);
    expect((await post()).status).toBe(201);
    const assignee = one<{ a: number }>('SELECT assignee_employee_id AS a FROM order_steps WHERE id = ?', running.id).a;
    const other = one<{ id: number }>('SELECT id FROM employees WHERE id <> ? AND organization_id = 1 ORDER BY id LIMIT 1', assignee).id;
    svc.db.prepare('UPDATE order_steps SET assignee_employee_id = ? WHERE id = ?').run(other, running.id);
    // A worker who may act only on operations assigned to them (no right to perform the plant's work).
    const perform = `FROM membership_sites WHERE list = 'purpose:execution' AND permission = 'execution.perform'
      AND membership_id = (SELECT m.id FROM memberships m JOIN users u ON u.id = m.user_id WHERE u.username = 'worker' AND m.organization_id = 1)`;
    const rights = svc.db.prepare(`SELECT * ${perform}`).all() as Record<string, unknown>[];
    svc.db.prepare(`DELETE ${perform}`).run();
    try {
      const again = await sync([signal, fact]);
      expect(again.results[0]).toMatchObject({ status: 'already_applied', issue_id: first.results[0].issue_id });
      expect(again.results[1]).toMatchObject({ status: 'already_applied' });
      const repeat = await post();
      expect(repeat.status).toBe(200);
      expect((await json(repeat)).repeated).toBe(true);
      // A new action on that operation is still refused.
      const fresh = await sync([{ ...signal, client_id: randomUUID() }]);
      expect(fresh.results[0]).toMatchObject({ status: 'rejected', http_status: 403 });
    } finally {
      svc.db.prepare('UPDATE order_steps SET assignee_employee_id = ? WHERE id = ?').run(assignee, running.id);
      for (const r of rights) {
        svc.db.prepare(`INSERT INTO membership_sites (${Object.keys(r).join(', ')}) VALUES (${Object.keys(r).map(() => '?').join(', ')})`).run(...Object.values(r));
      }
    }
  });
});
