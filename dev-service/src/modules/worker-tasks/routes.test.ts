import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
let worker: string;
let master: string;
const q = '?organization=1';

const send = (method: string, path: string, body: unknown, token = worker) =>
  fetch(svc.base + path, { method, headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body) }).then(
    async (r) => ({ status: r.status, body: (await r.json()) as any }),
  );
const get = (path: string, token = worker) => svc.get(path, token).then(async (r) => ({ status: r.status, body: (await r.json()) as any }));
const count = (sql: string, ...args: unknown[]) => (svc.db.prepare(`SELECT COUNT(*) AS n FROM ${sql}`).get(...args) as { n: number }).n;

beforeAll(async () => {
  svc = await startTestService();
  worker = (await svc.signIn('worker')).access;
  master = (await svc.signIn('master')).access;
});
afterAll(() => svc.close());

describe('additional tasks', () => {
  it('start once under its key and updated_at; a repeat is answered as repeated, a stale or reused key refused', async () => {
    const list = await get(`/api/me/additional-tasks/${q}`);
    expect(list.body).toMatchObject({ organization: 1, timezone: 'Europe/Moscow' });
    const open = list.body.items.find((t: any) => t.status === 'open' && Date.parse(t.scheduled_start) <= svc.clock.now);
    const body = { action: 'start', client_id: randomUUID(), expected_updated_at: open.updated_at };
    const path = `/api/workplace-tasks/${open.id}/timed-action/${q}`;
    const first = await send('POST', path, body);
    expect(first).toMatchObject({ status: 200, body: { id: open.id, organization: 1, status: 'doing', repeated: false } });
    expect(await send('POST', path, body)).toMatchObject({ status: 200, body: { status: 'doing', repeated: true } });
    // The old updated_at under a new key is stale; another action under the used key is refused.
    expect((await send('POST', path, { ...body, client_id: randomUUID() })).status).toBe(409);
    expect((await send('POST', path, { ...body, action: 'finish' })).status).toBe(409);
    const finish = await send('POST', path, { action: 'finish', client_id: randomUUID(), expected_updated_at: first.body.updated_at });
    expect(finish.body.status).toBe('done');
    // The same key and body at another task's path is refused, not answered with this task's result.
    const other = list.body.items.find((t: any) => t.id !== open.id && t.status === 'open');
    expect(await send('POST', `/api/workplace-tasks/${other.id}/timed-action/${q}`, body)).toMatchObject({ status: 409, body: { code: 'command_key_reused' } });
    const linked = await get(`/api/me/additional-tasks/${q}&task=${open.id}`);
    expect(linked.body).toMatchObject({ kind: 'additional', mode: 'additional', requested_task: open.id, items: [{ id: open.id, status: 'done' }] });
    // The list keeps what was finished today; a task finished yesterday has left it.
    const done = (await get(`/api/me/additional-tasks/${q}`)).body.items.filter((t: any) => t.status === 'done').map((t: any) => t.id);
    expect(list.body.items.some((t: any) => t.status === 'done')).toBe(false);
    expect(done).toEqual([open.id]);
    expect(count("workplace_tasks WHERE status = 'done' AND assignee_user_id = (SELECT id FROM users WHERE username = 'worker')")).toBe(2);
  });

  it('refuse bad input, foreign tasks and starts outside the window with nothing changed', async () => {
    const items = (await get(`/api/me/additional-tasks/${q}`)).body.items;
    const later = items.find((t: any) => t.status === 'open' && Date.parse(t.scheduled_start) > svc.clock.now);
    const before = JSON.stringify(svc.db.prepare('SELECT * FROM workplace_tasks ORDER BY id').all());
    const cases: [string, number, unknown, number, string?][] = [
      ['before its window', later.id, { action: 'start', client_id: randomUUID(), expected_updated_at: later.updated_at }, 409],
      ['unknown action', later.id, { action: 'pause', client_id: randomUUID(), expected_updated_at: later.updated_at }, 400],
      ['no key', later.id, { action: 'start', expected_updated_at: later.updated_at }, 400],
      ['bad time', later.id, { action: 'start', client_id: randomUUID(), expected_updated_at: 'вчера' }, 400],
      ['someone else', later.id, { action: 'start', client_id: randomUUID(), expected_updated_at: later.updated_at }, 404, master],
    ];
    for (const [name, id, body, status, token] of cases) {
      expect([name, (await send('POST', `/api/workplace-tasks/${id}/timed-action/${q}`, body, token)).status]).toEqual([name, status]);
    }
    expect(JSON.stringify(svc.db.prepare('SELECT * FROM workplace_tasks ORDER BY id').all())).toBe(before);
  });
});

describe('shared one-off work', () => {
  it('one participation per worker and work; the receipt is read back by key', async () => {
    const mine = await get(`/api/my-manual-work/${q}`);
    expect(mine.body.shared_work_is_single_task).toBe(true);
    const work = mine.body.tasks[0];
    expect(work).toMatchObject({ participation_status: 'not_started', shared_worker_count: 2 });
    const path = `/api/manual-works/${work.work_id}/participation/${q}`;
    const start = { action: 'start', idempotency_key: randomUUID() };
    expect((await send('POST', path, start)).body).toMatchObject({ work_id: work.work_id, shared_task_count: 1, status: 'in_progress', repeated: false });
    expect((await send('POST', path, start)).body).toMatchObject({ status: 'in_progress', repeated: true });
    expect((await send('POST', path, { action: 'start', idempotency_key: randomUUID() })).status).toBe(409);
    expect(count('manual_work_participation WHERE work_id = ?', work.work_id)).toBe(1);
    const receipt = await get(`/api/manual-participation-commands/${start.idempotency_key}/${q}`);
    expect(receipt.body).toMatchObject({ command_id: start.idempotency_key, work_id: work.work_id, action: 'start', shared_task_count: 1, status: 'in_progress' });
    expect((await get(`/api/manual-participation-commands/${start.idempotency_key}/${q}`, master)).status).toBe(404);
    expect((await get(`/api/manual-participation-commands/${randomUUID()}/${q}`)).status).toBe(404);
    const finish = { action: 'finish', idempotency_key: randomUUID() };
    expect((await send('POST', path, finish)).body.status).toBe('done');
    expect((await get(`/api/manual-participation-commands/${finish.idempotency_key}/${q}`)).body).toMatchObject({ action: 'finish', status: 'done' });
    expect((await send('POST', path, { action: 'finish', idempotency_key: randomUUID() })).status).toBe(409);
    expect((await send('POST', path, { action: 'start', idempotency_key: randomUUID() }, master)).status).toBe(404);
  });
});

describe('routine meter readings', () => {
  it('lists the cadence of each machine and records one reading per key against the latest reading seen', async () => {
    const meters = (await get(`/api/me/equipment-routine-meters/${q}`)).body.results;
    const states = Object.fromEntries(meters.map((m: any) => [m.equipment_name.split(' ').slice(-1)[0], m.cadence_state]));
    expect(Object.values(states).sort()).toEqual(['current', 'due', 'no_meter', 'not_configured']);
    const due = meters.find((m: any) => m.cadence_state === 'due');
    const path = `/api/equipment-routine-meters/${due.equipment}/${q}`;
    const body = { value: '13100.5', measured_at: new Date(svc.clock.now).toISOString(), command_key: randomUUID(), expected_latest_reading: due.latest_reading };
    const first = await send('POST', path, body);
    expect(first).toMatchObject({ status: 201, body: { equipment: due.equipment, value: '13100.50', command_key: body.command_key, repeated: false } });
    expect((await send('POST', path, body)).body).toMatchObject({ reading: first.body.reading, repeated: true });
    const other = meters.find((m: any) => m.can_record_routine && m.equipment !== due.equipment);
    expect(await send('POST', `/api/equipment-routine-meters/${other.equipment}/${q}`, body)).toMatchObject({ status: 409, body: { code: 'command_key_reused' } });
    const stale = await send('POST', path, { ...body, command_key: randomUUID() });
    expect(stale).toMatchObject({ status: 409, body: { reason: 'stale_latest_reading', latest_reading: first.body.reading } });
    expect((await get(path)).body).toMatchObject({ latest_reading: first.body.reading, cadence_state: 'current', value: '13100.50' });
  });

  it('refuse a reading below the latest with 409 and keep no receipt, so the device can settle it and enter a new one', async () => {
    const m = (await get(`/api/me/equipment-routine-meters/${q}`)).body.results.find((r: any) => r.can_record_routine && r.latest_reading !== null);
    const path = `/api/equipment-routine-meters/${m.equipment}/${q}`;
    const below = { value: '0.5', measured_at: new Date(svc.clock.now).toISOString(), command_key: randomUUID(), expected_latest_reading: m.latest_reading };
    const before = count('equipment_counter_readings');
    for (let attempt = 1; attempt <= 2; attempt++) {
      expect([attempt, await send('POST', path, below)]).toMatchObject([attempt, { status: 409, body: { reason: 'below_latest' } }]);
    }
    expect(count("command_receipts WHERE command_id = ?", below.command_key)).toBe(0);
    expect(count('equipment_counter_readings')).toBe(before);
  });

  it('refuse malformed readings with nothing written', async () => {
    const m = (await get(`/api/me/equipment-routine-meters/${q}`)).body.results.find((r: any) => r.can_record_routine);
    const ok = { value: '20000', measured_at: new Date(svc.clock.now).toISOString(), command_key: randomUUID(), expected_latest_reading: m.latest_reading };
    const before = count('equipment_counter_readings');
    const cases: [string, object, number][] = [
      ['comma', { value: '1,5' }, 400],
      ['three decimals', { value: '1.005' }, 400],
      ['no zone', { measured_at: '2026-01-01T10:00:00' }, 400],
      ['future', { measured_at: new Date(svc.clock.now + 3_600_000).toISOString() }, 400],
      ['bad key', { command_key: 'abc' }, 400],
      ['extra member', { kind: 'reset' }, 400],
    ];
    for (const [name, change, status] of cases) {
      expect([name, (await send('POST', `/api/equipment-routine-meters/${m.equipment}/${q}`, { ...ok, ...change })).status]).toEqual([name, status]);
    }
    expect((await send('POST', `/api/equipment-routine-meters/999999/${q}`, ok)).status).toBe(404);
    expect(count('equipment_counter_readings')).toBe(before);
  });
});

function form(fields: Record<string, string>, photo?: { size: number; type?: string }) {
  const f = new FormData();
  for (const [k, v] of Object.entries(fields)) f.append(k, v);
  if (photo) f.append('photo', new Blob([new Uint8Array(photo.size).fill(7)], { type: photo.type ?? 'image/jpeg' }), 'photo.jpg');
  return f;
}
const postForm = (f: FormData) =>
  fetch(`${svc.base}/api/quality-inspections/${q}`, { method: 'POST', headers: { Authorization: `Bearer ${worker}` }, body: f }).then(async (r) => ({
    status: r.status,
    body: (await r.json()) as any,
  }));

describe('self-check results', () => {
  it('store a result with its photo once per client_id; incomplete passes, wrong gates and photos over 20 MB are refused', async () => {
    const step = (svc.db.prepare('SELECT step_id FROM step_self_checks ORDER BY id LIMIT 1').get() as { step_id: number }).step_id;
    svc.db.prepare(`INSERT INTO order_lots (organization_id, order_id, step_id, code, qty_milli, status, created_at)
      VALUES (1, (SELECT order_id FROM order_steps WHERE id = ?), ?, 'Л-ТЕСТ-01', 10000, 'good', '2026-12-14T08:00:00Z')`).run(step, step);
    const extras = (await get(`/api/me/worker-tasks/${step}/extras/${q}`)).body;
    const gate = extras.self_checks.find((g: any) => g.require_photo);
    const fields = {
      organization: '1', client_id: randomUUID(), step: String(step), gate_id: String(gate.gate_id), passed: 'true',
      checklist: JSON.stringify(gate.checklist.map(() => true)), signed: 'true', comment: '', production_lot: '', qty: '', measurements: '["Ra 1,2"]',
    };
    const first = await postForm(form(fields, { size: 2048 }));
    expect(first).toMatchObject({ status: 201, body: { step, gate_id: gate.gate_id, production_lot: null, passed: true, repeated: false } });
    expect((await postForm(form(fields, { size: 2048 }))).body).toMatchObject({ id: first.body.id, repeated: true });
    expect((await postForm(form(fields, { size: 4096 }))).status).toBe(409);
    const before = count('quality_inspections');
    const again = { ...fields, client_id: randomUUID() };
    const cases: [string, FormData, number][] = [
      ['pass without the required photo', form(again), 400],
      ['pass with an unticked box', form({ ...again, checklist: JSON.stringify(gate.checklist.map((_: unknown, i: number) => i > 0)) }, { size: 10 }), 400],
      ['gate of another step', form({ ...again, gate_id: '999999' }, { size: 10 }), 404],
      ['lot without quantity', form({ ...again, production_lot: '5' }, { size: 10 }), 400],
      ['lot of another step', form({ ...again, production_lot: '1', qty: '1' }, { size: 10 }), 404],
      ['more than the lot', form({ ...again, production_lot: String(extras.lots[0].id), qty: '10.001' }, { size: 10 }), 400],
      ['blank measurement', form({ ...again, measurements: '[" "]' }, { size: 10 }), 400],
      ['not an image', form(again, { size: 10, type: 'text/html' }), 400],
      ['a comment sent as a file', (() => {
        const { comment: _, ...rest } = again;
        const f = form(rest, { size: 10 });
        f.append('comment', new Blob(['Сколы на торце']), 'comment.txt');
        return f;
      })(), 400],
      ['photo over 20 MB', form(again, { size: 20 * 1024 * 1024 + 1 }), 413],
      ['text fields over 256 KiB', form({ ...again, measurements: JSON.stringify(Array(70_000).fill('Ra')) }, { size: 10 }), 413],
    ];
    for (const [name, f, status] of cases) expect([name, (await postForm(f)).status]).toEqual([name, status]);
    expect(count('quality_inspections')).toBe(before);
    const lot = extras.lots[0];
    expect(lot).toMatchObject({ status: 'good', qty: '10' });
    const withLot = await postForm(form({ ...again, production_lot: String(lot.id), qty: '2.5' }, { size: 10 }));
    expect(withLot.body).toMatchObject({ production_lot: lot.id, qty: '2.5', passed: true });
    const raw = (type: string, body: string) =>
      fetch(`${svc.base}/api/quality-inspections/${q}`, { method: 'POST', headers: { Authorization: `Bearer ${worker}`, 'Content-Type': type }, body }).then((r) => r.status);
    expect(await raw('application/json', JSON.stringify(fields))).toBe(400);
    expect(await raw('multipart/form-data; boundary=XYZ', '--XYZ\r\nContent-Disposition: form-data; name="step"\r\n\r\n1')).toBe(400);
    expect(count('quality_inspections')).toBe(before + 1);
    // Only this route reads bodies above 1 MiB.
    expect((await send('POST', `/api/workplace-tasks/1/timed-action/${q}`, { pad: 'x'.repeat(1024 * 1024 + 10) })).status).toBe(413);
  });
});

describe('self-checks per lot', () => {
  it('list a check per lot with what is left, confirm a lot once its quantity passed, refuse more than is left', async () => {
    const step = (svc.db.prepare("SELECT step_id FROM step_self_checks WHERE name = 'Первая деталь после наладки'").get() as { step_id: number }).step_id;
    const order = (svc.db.prepare('SELECT order_id FROM order_steps WHERE id = ?').get(step) as { order_id: number }).order_id;
    const lot = (code: string, milli: number, status: string) => Number(svc.db.prepare(`INSERT INTO order_lots (organization_id, order_id, step_id, code,
      qty_milli, status, created_at) VALUES (1, ?, ?, ?, ?, ?, '2026-12-14T08:00:00Z')`).run(order, step, code, milli, status).lastInsertRowid);
    lot('Л-ПАРТ-01', 5000, 'good');
    lot('Л-ПАРТ-00', 1000, 'scrap');
    const extra = lot('Л-ПАРТ-02', 2500, 'rework');
    const checks = async () => (await get(`/api/me/worker-tasks/${step}/extras/${q}`)).body.self_checks as any[];
    const listed = await checks();
    expect(listed.map((c) => [c.gate_id, c.lot?.code, c.lot?.qty, c.lot?.remaining, c.confirmed])).toEqual([
      [listed[0].gate_id, 'Л-ПАРТ-01', '5.000', '5.000', false],
      [listed[0].gate_id, 'Л-ПАРТ-02', '2.500', '2.500', false],
    ]);
    const [seeded] = listed;
    const post = (lot: number, qty: string, passed = true, client_id: string = randomUUID()) =>
      postForm(form({
        client_id, step: String(step), gate_id: String(seeded.gate_id), passed: String(passed), checklist: JSON.stringify(seeded.checklist.map(() => true)),
        signed: 'false', comment: '', production_lot: String(lot), qty, measurements: '[]',
      }));
    const key = randomUUID();
    const cases: [string, () => ReturnType<typeof post>, number, string[]][] = [
      ['nonconformity does not count', () => post(seeded.lot.id, '5', false), 201, ['5.000', '2.500']],
      ['partial pass', () => post(seeded.lot.id, '1.25', true, key), 201, ['3.750', '2.500']],
      ['more than is left', () => post(seeded.lot.id, '3.751'), 400, ['3.750', '2.500']],
      ['the rest of the lot', () => post(seeded.lot.id, '3.75'), 201, ['0.000', '2.500']],
      // A repeat is answered from its receipt even though nothing of the lot is left now.
      ['repeat of the partial pass', () => post(seeded.lot.id, '1.25', true, key), 201, ['0.000', '2.500']],
      ['a confirmed lot takes nothing more', () => post(seeded.lot.id, '0.001'), 400, ['0.000', '2.500']],
      ['the whole other lot', () => post(extra, '2.5'), 201, ['0.000', '0.000']],
    ];
    for (const [name, send, status, remaining] of cases) {
      const before = count('quality_inspections');
      const answer = await send();
      const now = await checks();
      expect([name, answer.status, now.map((c) => c.lot.remaining), now.map((c) => c.confirmed)]).toEqual([
        name, status, remaining, remaining.map((r) => r === '0.000'),
      ]);
      if (status !== 201) {
        expect(answer.body.detail).toBe(`Проверенное количество больше, чем осталось проверить по этой партии (${remaining[0]}).`);
        expect(count('quality_inspections')).toBe(before);
      }
    }
  });
});

describe('step documents', () => {
  it('list the documents of the worker own step and hand out their bytes; other steps and users get 404', async () => {
    const step = (svc.db.prepare('SELECT step_id FROM worker_step_documents LIMIT 1').get() as { step_id: number }).step_id;
    const list = (await get(`/api/me/worker-tasks/${step}/documents/${q}`)).body.items;
    expect(list.map((d: any) => d.format).sort()).toEqual(['glb', 'obj', 'pdf', 'pdf', 'png', 'step', 'stl']);
    const step3d = list.find((d: any) => d.format === 'step');
    const res = await svc.get(`/api/me/worker-tasks/${step}/documents/${step3d.id.replace('-', '/')}/download/${q}`, worker);
    expect(res.status).toBe(200);
    expect((await res.text()).startsWith('ISO-10303-21;')).toBe(true);
    expect((await svc.get(`/api/me/worker-tasks/${step}/documents/${step3d.id.replace('-', '/')}/download/${q}`, master)).status).toBe(404);
    expect((await svc.get(`/api/me/worker-tasks/${step + 1000}/documents/${q}`, worker)).status).toBe(404);
  });
});

describe('machine observations', () => {
  it('reconcile an attempt as recorded, as expired (closing its key) or as out of context', async () => {
    const step = svc.db.prepare("SELECT s.id FROM order_steps s JOIN employees e ON e.id = s.assignee_employee_id JOIN users u ON u.id = e.user_id WHERE u.username = 'worker' AND s.status = 'in_progress' LIMIT 1").get() as { id: number };
    const machine = (await get(`/api/me/worker-tasks/${step.id}/machine/${q}`)).body;
    const observe = (extra: object = {}) => ({
      action: 'observe', state: 'stop', step: step.id, equipment: machine.equipment, observed_at: new Date(svc.clock.now).toISOString(), reason: 'Нет заготовок',
      expected_sequence: machine.sequence, idempotency_key: randomUUID(), ...extra,
    });
    const path = `/api/me/machine-observations/${q}`;
    const recorded = observe();
    expect((await send('POST', path, recorded)).body).toMatchObject({ sequence: machine.sequence + 1, repeated: false });
    expect((await send('POST', path, observe())).body.reason).toBe('stale_sequence');
    const reconcile = (original: any, token = worker) =>
      send('POST', path, { action: 'reconcile_expired', mode: 'stop', step: step.id, equipment: machine.equipment, original }, token);
    expect((await reconcile(recorded)).body).toMatchObject({ purpose: 'expired_physical_intent_v1', outcome: 'recorded', receipt: { idempotency_key: recorded.idempotency_key } });
    // Another user who learns the key reads nothing of the worker's record.
    expect(await reconcile(recorded, master)).toMatchObject({ status: 404, body: { detail: 'Исходное действие не найдено.' } });

    const fresh = observe({ expected_sequence: machine.sequence + 1 });
    expect((await reconcile(fresh)).status).toBe(409); // not old enough yet
    svc.clock.now += 6 * 60_000;
    const gap = await reconcile(fresh);
    expect(gap.body).toMatchObject({ outcome: 'expired_not_recorded' });
    expect(gap.body.fingerprint).toMatch(/^[0-9a-f]{64}$/);
    expect((await reconcile(fresh)).body.fingerprint).toBe(gap.body.fingerprint);
    expect((await send('POST', path, fresh)).body.reason).toBe('reconciled_gap');
    expect((await send('POST', path, { action: 'reconcile_expired', mode: 'stop', step: step.id, equipment: machine.equipment + 1, original: observe() })).body.outcome).toBe('inactive_context');
    // A work event applied by the workspace under its client key counts as recorded.
    const work = observe();
    svc.db.prepare(`INSERT INTO offline_action_receipts (client_id, organization_id, actor_id, action_type, payload_hash, result, created_at)
      VALUES (?, 1, (SELECT id FROM users WHERE username = 'worker'), 'operation_work_event', '', '{"event":{"id":1}}', '')`).run(work.idempotency_key);
    const workAnswer = await send('POST', path, { action: 'reconcile_expired', mode: 'work', step: step.id, equipment: machine.equipment, original: work });
    expect(workAnswer.body).toMatchObject({ outcome: 'recorded', receipt: { idempotency_key: work.idempotency_key, result: { event: { id: 1 } } } });
    const foreign = await send('POST', path, { action: 'reconcile_expired', mode: 'work', step: step.id, equipment: machine.equipment, original: work }, master);
    expect(foreign.status).toBe(404);
    svc.clock.now = Date.now();
  });
});
