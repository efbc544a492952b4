import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
let master: string;
let worker: string;
let planner: string;
let t01: number;
let f01: number;
const q = '?organization=1';

const send = (method: string, path: string, body: unknown, token = master) =>
  fetch(svc.base + path, { method, headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body) }).then(
    async (r) => ({ status: r.status, body: (await r.json()) as any }),
  );
const get = (path: string, token = master) => svc.get(path, token).then(async (r) => ({ status: r.status, body: (await r.json()) as any }));
/** A day of the organisation's zone as YYYY-MM-DD. */
const shopDay = (ms: number) => new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Moscow' }).format(ms);
const count = (table: string) => (svc.db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n;

beforeAll(async () => {
  svc = await startTestService();
  master = (await svc.signIn('master')).access;
  worker = (await svc.signIn('worker')).access;
  planner = (await svc.signIn('planner')).access;
  const machines = (await get(`/api/equipment/${q}&page_size=200`)).body.results;
  t01 = machines.find((m: any) => m.inventory_number && m.work_center_name.includes('Haas')).id;
  f01 = machines.find((m: any) => m.work_center_name.includes('DMU 50')).id;
});
afterAll(() => svc.close());

const regimen = (extra: object = {}) => ({
  equipment: t01, name: 'Смазка направляющих', calendar_days: 7, counter_type: null, counter_interval: null,
  counter_threshold: null, baseline_reading: null, command_id: randomUUID(), ...extra,
});

describe('maintenance writes', () => {
  it('commit once per key with a receipt naming the model; the same body is answered again, another body is 409', async () => {
    const body = regimen();
    const first = await send('POST', `/api/maintenance-regimens/${q}`, body);
    expect(first.status).toBe(201);
    expect(first.body).toMatchObject({
      state: 'committed', applied: true, action: 'maintenance_command', command_id: body.command_id, target_id: t01, site_id: 1,
      target: { equipment: t01, operation: 'create', resource: 'factory.maintenanceregimen', target_id: null },
      result: { name: 'Смазка направляющих', calendar_days: 7, equipment: t01 },
    });
    const before = count('maintenance_regimens');
    expect((await send('POST', `/api/maintenance-regimens/${q}`, body)).body.result.id).toBe(first.body.result.id);
    expect((await send('POST', `/api/maintenance-regimens/${q}`, { ...body, name: 'Другое' })).status).toBe(409);
    expect(count('maintenance_regimens')).toBe(before);
    const receipt = await get(`/api/maintenance-regimens/commands/${body.command_id}/${q}&equipment=${t01}`);
    expect(receipt.body.result.id).toBe(first.body.result.id);
    expect((await get(`/api/maintenance-regimens/commands/${body.command_id}/${q}&equipment=${f01}`)).status).toBe(404);
    expect((await get(`/api/maintenance-regimens/commands/${body.command_id}/${q}&equipment=${t01}`, worker)).status).toBe(404);
  });

  it('refuse rule breaks with a rejected receipt and nothing written', async () => {
    const cases: [string, object, string][] = [
      ['no interval', { calendar_days: null }, 'interval_required'],
      ['counter interval without motor hours', { counter_interval: '250', counter_type: 'cycles' }, 'motor_hours_counter_required'],
      ['counter interval without a baseline', { calendar_days: null, counter_interval: '250', counter_type: 'motor_hours' }, 'baseline_required'],
    ];
    for (const [name, extra, reason] of cases) {
      const before = count('maintenance_regimens');
      const r = await send('POST', `/api/maintenance-regimens/${q}`, regimen(extra));
      expect([name, r.status, r.body.state, r.body.applied, r.body.code, r.body.reason]).toEqual([
        name, 422, 'rejected', false, 'maintenance_command_validation_rejected', reason,
      ]);
      expect(count('maintenance_regimens')).toBe(before);
    }
    const existing = (await get(`/api/maintenance-regimens/${q}&equipment=${t01}`)).body.results[0];
    const patch = await send('PATCH', `/api/maintenance-regimens/${existing.id}/${q}`, { calendar_days: null, command_id: randomUUID() });
    expect([patch.status, patch.body.state, patch.body.target.operation, patch.body.target.target_id]).toEqual([422, 'rejected', 'update', existing.id]);
    expect((await get(`/api/maintenance-regimens/${existing.id}/${q}`)).body.calendar_days).toBe(existing.calendar_days);
  });

  it('answer malformed input, foreign machines and missing rights without a receipt', async () => {
    const receipts = count('command_receipts');
    const cases: [string, string, object, number][] = [
      ['no key', '/api/maintenance-regimens/', { ...regimen(), command_id: undefined }, 400],
      ['bad decimal', '/api/maintenance-regimens/', regimen({ counter_interval: '1,5' }), 400],
      ['three decimals', '/api/equipment-counters/', { equipment: t01, counter_type: 'cycles', unit: 'цикл', initial_reading: '1.005', command_id: randomUUID() }, 400],
      ['unknown machine', '/api/maintenance-regimens/', regimen({ equipment: 999999 }), 404],
      ['foreign machine', '/api/maintenance-regimens/', regimen({ equipment: count('equipment') }), 404],
      ['unknown member', '/api/maintenance-events/', { equipment: t01, regimen: null, done_on: '2026-01-01', result: 'ok', counter_reading: null, notes: '', command_id: randomUUID(), extra: 1 }, 400],
    ];
    for (const [name, path, body, status] of cases) expect([name, (await send('POST', path + q, body)).status]).toEqual([name, status]);
    expect((await send('POST', `/api/maintenance-regimens/${q}`, regimen(), planner)).status).toBe(403);
    expect(count('command_receipts')).toBe(receipts);
  });

  it('closes an open task with an "ok" fact dated after its detection and moves the baseline; a future date is refused', async () => {
    const open = (await get(`/api/maintenance-needs/${q}&equipment=${t01}`)).body.results.find((n: any) => n.regimen_name === 'Ежемесячное ТО');
    const fact = (done_on: string) => ({ equipment: t01, regimen: open.regimen, done_on, result: 'ok', counter_reading: null, notes: ' Сделано ', command_id: randomUUID() });
    const today = shopDay(svc.clock.now);
    const tomorrow = shopDay(svc.clock.now + 86_400_000);
    expect((await send('POST', `/api/maintenance-events/${q}`, fact(tomorrow))).body.reason).toBe('future_date');
    const early = await send('POST', `/api/maintenance-events/${q}`, fact('2020-01-01'));
    expect(early.status).toBe(201);
    expect((await get(`/api/maintenance-needs/${q}&equipment=${t01}`)).body.results.map((n: any) => n.id)).toContain(open.id);
    const done = await send('POST', `/api/maintenance-events/${q}`, fact(today));
    expect(done.body.result).toMatchObject({ done_on: today, notes: 'Сделано', result: 'ok' });
    const all = (await get(`/api/maintenance-needs/${q}&equipment=${t01}&status=all`)).body.results;
    expect(all.find((n: any) => n.id === open.id)).toMatchObject({ status: 'done', closed_by_event: done.body.result.id });
    expect((await get(`/api/maintenance-regimens/${open.regimen}/${q}`)).body.baseline_on).toBe(today);
    expect((await send('PATCH', `/api/maintenance-events/${done.body.result.id}/${q}`, { notes: 'x', command_id: randomUUID() })).status).toBe(405);
  });

  it.each([
    // 22:30 UTC: 01:30 of the next day in Moscow.
    ['a Moscow plant', 'F01', 'Europe/Moscow', 22],
    // 19:30 UTC: 00:30 of the next day in Yekaterinburg, still 22:30 of the day before in Moscow.
    ['the Yekaterinburg plant', 'SV1', 'Asia/Yekaterinburg', 19],
  ])('takes today as the day of %s: just after its midnight the new day is not the future', async (_name, code, zone, hour) => {
    const machine = (svc.db.prepare('SELECT e.id FROM equipment e JOIN work_centers c ON c.id = e.work_center_id WHERE c.code = ?').get(code) as { id: number }).id;
    const day = (ms: number) => new Intl.DateTimeFormat('en-CA', { timeZone: zone }).format(ms);
    const saved = svc.clock.now;
    const [y, m, d] = new Date(saved).toISOString().slice(0, 10).split('-').map(Number) as [number, number, number];
    svc.clock.now = Date.UTC(y, m - 1, d, hour, 30);
    try {
      const token = (await svc.signIn('admin')).access;
      const fact = (done_on: string) => ({ equipment: machine, regimen: null, done_on, result: 'ok', counter_reading: null, notes: '', command_id: randomUUID() });
      const local = day(svc.clock.now);
      expect(local > new Date(svc.clock.now).toISOString().slice(0, 10)).toBe(true);
      expect((await send('POST', `/api/maintenance-events/${q}`, fact(local), token)).status).toBe(201);
      expect((await send('POST', `/api/maintenance-events/${q}`, fact(day(svc.clock.now + 86_400_000)), token)).body.reason).toBe('future_date');
    } finally {
      svc.clock.now = saved;
    }
  });
});

describe('counter readings', () => {
  it('record once per key against the latest reading seen; stale, lower routine and reasonless corrections are refused', async () => {
    const counter = (await get(`/api/equipment-counters/${q}&equipment=${t01}`)).body.results[0];
    const reading = (extra: object) => {
      const key = randomUUID();
      return { value: '14000.5', kind: 'routine', source: 'manual', reason: '', measured_at: new Date().toISOString(), command_key: key, command_id: key,
        expected_latest_reading: counter.latest_reading.id, ...extra };
    };
    const path = `/api/equipment-counters/${counter.id}/record/${q}`;
    const refusals: [object, string][] = [
      [{ expected_latest_reading: 1 }, 'stale_latest_reading'],
      [{ value: '1.00' }, 'below_latest'],
      [{ value: '1.00', kind: 'reset', reason: '  ' }, 'reason_required'],
    ];
    for (const [extra, reason] of refusals) expect((await send('POST', path, reading(extra))).body.reason).toBe(reason);
    const mismatched = reading({});
    expect((await send('POST', path, { ...mismatched, command_id: randomUUID() })).status).toBe(400);
    const body = reading({ reason: ' ' });
    const first = await send('POST', path, body, worker);
    expect(first.status).toBe(201);
    expect(first.body).toMatchObject({ state: 'committed', action: 'counter_reading_command', target_id: t01,
      result: { counter: counter.id, value: '14000.50', kind: 'routine', reason: '', command_key: body.command_key } });
    const again = await send('POST', path, body, worker);
    expect(again.body.result.id).toBe(first.body.result.id);
    const after = (await get(`/api/equipment-counters/${counter.id}/${q}`)).body.latest_reading;
    expect(after).toEqual({ id: first.body.result.id, value: '14000.50' });
  });
});

describe('personal maintenance lists', () => {
  it('show the designated user their machines only, with the scope of each list', async () => {
    const needs = (await get(`/api/me/maintenance-needs/${q}&status=all`)).body;
    expect(needs).toMatchObject({ organization: 1, scope: 'current_designated_maintenance' });
    expect(needs.results.length).toBeGreaterThan(0);
    const schedule = (await get(`/api/me/maintenance-schedule/${q}`)).body;
    expect(schedule.scope).toBe('current_designated_schedule');
    expect(new Set(schedule.results.map((r: any) => r.equipment_name)).size).toBeGreaterThan(1);
    expect((await get(`/api/me/maintenance-needs/${q}`, planner)).body.results).toEqual([]);
  });
});
