import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';
import { insertDemoCard } from './cards.ts';

let svc: TestService;
let org: string;
let plant: string;
beforeAll(async () => {
  svc = await startTestService();
  org = (await svc.signIn('planner')).access;
  plant = (await svc.signIn('site-planner')).access;
});
afterAll(() => svc.close());

const send = (method: string, path: string, body: unknown, token: string) =>
  fetch(svc.base + path, { method, headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const json = async (res: Response | Promise<Response>): Promise<any> => (await res).json();
const orderId = (number: string) => (svc.db.prepare('SELECT id FROM production_orders WHERE number = ?').get(number) as { id: number }).id;
const count = (table: string) => (svc.db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n;
const steps = (order: number) => svc.db.prepare('SELECT id, status FROM order_steps WHERE order_id = ? ORDER BY position').all(order) as { id: number; status: string }[];
const DAY = 86_400_000;
const dayText = (ms: number) => new Date(ms).toISOString().slice(0, 10);
/** 12:00 in Moscow on the first Monday at least ten days after the service clock: a working hour the plan reaches. */
const mondayNoon = () => {
  const d = new Date(svc.clock.now + 10 * DAY);
  return new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate() + ((8 - d.getUTCDay()) % 7), 9)).toISOString();
};
// The horizon runs from the service's today, so the plan stays reachable on any day the tests run.
const newPlan = (over: Record<string, unknown> = {}) => ({
  organization: 1, name: 'Тестовый план', horizon_start: dayText(svc.clock.now), horizon_end: dayText(svc.clock.now + 21 * DAY), mode: 'on_time', site: 1,
  order_ids: [orderId('ЗП-2026-0142')], ...over,
});

describe('scope', () => {
  it('a plant planner reaches only plans of their plant, and only with the plant named', async () => {
    const mine = await json(svc.get('/api/plans/?organization=1&site=1', plant));
    expect(mine.map((p: { site: number }) => p.site)).toEqual([1]);
    expect((await svc.get('/api/plans/?organization=1&site=2', plant)).status).toBe(403);
    expect((await svc.get('/api/plans/?organization=1', plant)).status).toBe(400);
    const head = (await json(svc.get('/api/plans/?organization=1', org))).find((p: { site: null }) => p.site === null);
    expect((await svc.get(`/api/plans/${head.id}/gantt/?organization=1&site=1`, plant)).status).toBe(403);
    const orders = await json(svc.get('/api/plans/site-context/?resource=orders&organization=1&site=1', plant));
    expect(orders.length).toBeGreaterThan(0);
    expect(orders.every((o: { site: number; planning_parameters_revision: string }) => o.site === 1 && /^[0-9a-f]{64}$/.test(o.planning_parameters_revision))).toBe(true);
    expect((await svc.get('/api/orders/?organization=1&site=2', plant)).status).toBe(403);
    const cards = await json(svc.get('/api/plans/site-context/?resource=tech_cards&organization=1&site=1', plant));
    expect(cards.some((c: { card_site: number | null }) => c.card_site === null)).toBe(true);
    expect(cards.every((c: { organization: number; site: number }) => c.organization === 1 && c.site === 1)).toBe(true);
    const centres = (await json(svc.get('/api/work-centers/?organization=1', org))).results as { site: number; site_name: string; workshop_name: string }[];
    expect(new Set(centres.map((c) => c.site)).size).toBeGreaterThan(1);
    expect(centres.every((c) => c.site_name && c.workshop_name)).toBe(true);
    expect((await svc.get('/api/work-centers/?organization=1&site=1', plant)).status).toBe(403);
  });
});

describe('order list', () => {
  it.each([
    ['the organisation', '', null],
    ['one plant', '&site=2', 2],
  ])('pages through every order of %s once, by due date (undated last), then id', async (_name, scope, site) => {
    const pages: { id: number; item: number; product: number; steps: unknown[] }[] = [];
    let page = 1;
    for (;;) {
      const body = await json(svc.get(`/api/orders/?organization=1${scope}&page_size=3${page > 1 ? `&page=${page}` : ''}`, org));
      pages.push(...body.results);
      if (!body.next) break;
      page++;
    }
    const expected = svc.db.prepare(`SELECT id FROM production_orders WHERE organization_id = 1 AND (? IS NULL OR site_id = ?)
      ORDER BY COALESCE(due_date, '9999-12-31'), id`).pluck().all(site, site);
    expect(pages.map((o) => o.id)).toEqual(expected);
    for (const o of pages) {
      expect(o.item).toBe(o.product);
      expect(o.steps).toEqual(steps(o.id).map((s) => expect.objectContaining(s)));
    }
  });
});

describe('bad input writes nothing', () => {
  it.each([
    ['horizon end before start', () => newPlan({ horizon_end: '2026-12-01' }), 'Дата окончания не может быть раньше даты начала.'],
    ['unknown mode', () => newPlan({ mode: 'fastest' }), 'mode'],
    ['an order of another plant', () => newPlan({ order_ids: [orderId('ЗП-2026-0144')] }), 'Заказы не относятся к заводу плана'],
    ['a repeated order', () => newPlan({ order_ids: [orderId('ЗП-2026-0142'), orderId('ЗП-2026-0142')] }), 'указан дважды'],
    ['an impossible date', () => newPlan({ horizon_start: '2026-02-30' }), 'Укажите дату начала горизонта.'],
  ])('%s', async (_name, body, message) => {
    const before = count('production_plans');
    const res = await svc.post('/api/plans/?organization=1', body(), org);
    expect(res.status).toBe(400);
    expect((await json(res)).detail).toContain(message);
    expect(count('production_plans')).toBe(before);
  });

  it('order parameters out of range and a machine that is no candidate', async () => {
    const o = orderId('ЗП-2026-0142');
    for (const priority of [-1, 32768, 1.5]) {
      expect((await send('PATCH', `/api/orders/${o}/?organization=1`, { due_date: null, priority, urgency: 1 }, org)).status).toBe(400);
    }
    const plan = await json(svc.post('/api/plans/?organization=1', newPlan(), org));
    const step = steps(o)[0].id;
    const repair = (svc.db.prepare("SELECT id FROM machines WHERE status = 'repair'").get() as { id: number }).id;
    const before = count('plan_machine_overrides');
    const res = await svc.post(`/api/plans/${plan.id}/equipment-override/?organization=1`, { operation_id: step, equipment_id: repair }, org);
    expect(res.status).toBe(400);
    expect(count('plan_machine_overrides')).toBe(before);
  });
});

describe('a plan from creation to publication', () => {
  it('composition, pins only on queued steps, machine choice, publication frozen against later calculations', async () => {
    const base = '/api/plans/';
    const plan = await json(svc.post(`${base}?organization=1`, newPlan(), org));
    expect(plan).toMatchObject({ site: 1, mode: 'on_time', last_computed_at: null, published_revision: null });
    const gears = orderId('ЗП-2026-0151');
    const added = await json(svc.post(`${base}${plan.id}/add_orders/?organization=1`, { order_ids: [gears] }, org));
    const again = await json(svc.post(`${base}${plan.id}/add_orders/?organization=1`, { order_ids: [gears] }, org));
    expect(again.plan.order_links).toEqual(added.plan.order_links);
    expect(added.plan.order_links.map((l: { order: number }) => l.order)).toContain(gears);

    expect((await svc.post(`${base}${plan.id}/publish/?organization=1`, {}, org)).status).toBe(409);
    const calculated = await json(svc.post(`${base}${plan.id}/recompute/?organization=1`, { mode: 'min_changeovers' }, org));
    expect(calculated.mode).toBe('min_changeovers');
    expect(calculated.last_computed_at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);

    const [queued] = steps(gears);
    const pinAt = mondayNoon();
    const pin = await json(svc.post(`${base}${plan.id}/shift_operation/?organization=1`, { operation_id: queued.id, early_start: pinAt, note: 'Ручной перенос из плана' }, org));
    expect(pin.warnings.filter((w: { blocking: boolean }) => w.blocking)).toEqual([]);
    svc.db.prepare("UPDATE order_steps SET status = 'in_progress' WHERE id = ?").run(steps(gears)[1].id);
    expect((await svc.post(`${base}${plan.id}/shift_operation/?organization=1`, { operation_id: steps(gears)[1].id, early_start: pinAt, note: '' }, org)).status).toBe(409);
    svc.db.prepare("UPDATE order_steps SET status = 'queue' WHERE id = ?").run(steps(gears)[1].id);

    const machines = svc.db.prepare("SELECT m.id FROM machines m JOIN work_centers c ON c.id = m.work_center_id WHERE c.code = 'F01' AND m.status = 'idle' ORDER BY m.id").all() as { id: number }[];
    const shafts = orderId('ЗП-2026-0150');
    await svc.post(`${base}${plan.id}/add_orders/?organization=1`, { order_ids: [shafts] }, org);
    const milling = svc.db.prepare("SELECT s.id FROM order_steps s JOIN work_centers c ON c.id = s.work_center_id WHERE s.order_id = ? AND c.code = 'F01'").get(shafts) as { id: number };
    const override = await json(svc.post(`${base}${plan.id}/equipment-override/?organization=1`, { operation_id: milling.id, equipment_id: machines[1].id }, org));
    expect(override).toMatchObject({ equipment_id: machines[1].id, calculated_revision_id: expect.any(Number) });

    const gantt = await json(svc.get(`${base}${plan.id}/gantt/?organization=1`, org));
    const ops = Object.values(gantt.by_equipment).flat() as { id: number; early_start: string; is_manual: boolean; segment_index: number; equipment: number }[];
    expect(ops.find((o) => o.id === queued.id && o.segment_index === 0)).toMatchObject({ early_start: pinAt, is_manual: true });
    expect(ops.find((o) => o.id === milling.id)).toMatchObject({ equipment: machines[1].id });

    const published = await json(svc.post(`${base}${plan.id}/publish/?organization=1`, {}, org));
    expect(published.published_revision).toMatchObject({ number: 1, status: 'published' });
    svc.clock.now += 60_000;
    await svc.post(`${base}${plan.id}/clear_pins/?organization=1`, {}, org);
    const later = await json(svc.post(`${base}${plan.id}/recompute/?organization=1`, { mode: 'on_time' }, org));
    expect(later.published_revision).toEqual(published.published_revision);
    expect(later.last_computed_at > published.published_revision.published_at).toBe(true);
    const frozen = svc.db.prepare('SELECT result FROM plan_revisions WHERE plan_id = ? AND published_number = 1').get(plan.id) as { result: string };
    expect(frozen.result).toContain(pinAt);
    expect((await json(svc.post(`${base}${plan.id}/publish/?organization=1`, {}, org))).published_revision.number).toBe(2);
  });

  it('commitment runs scenario → confirmed → released and no step is skipped', async () => {
    const o = orderId('ЗП-2026-0152');
    const path = (action: string) => `/api/orders/${o}/${action}/?organization=1`;
    expect((await svc.post(path('confirm-demand'), {}, org)).status).toBe(409);
    expect((await svc.post(path('release-to-work'), {}, org)).status).toBe(409);
    // A published route of the same product kept by another plant does not fit this plant's order.
    const item = (svc.db.prepare('SELECT item_id FROM production_orders WHERE id = ?').get(o) as { item_id: number }).item_id;
    const bend = (svc.db.prepare("SELECT id FROM work_centers WHERE code = 'LG1'").get() as { id: number }).id;
    const foreign = insertDemoCard(svc.db, 2, item, 'ЧУЖ-125-02-002', 'Вал выходной (маршрут завода №2)', [['Гибка', bend, '5', '1']]);
    expect((await svc.post(path('assign-route'), { tech_card: foreign }, org)).status).toBe(400);
    expect(svc.db.prepare('SELECT tech_card_id, (SELECT COUNT(*) FROM order_steps WHERE order_id = ?) AS n FROM production_orders WHERE id = ?').get(o, o))
      .toEqual({ tech_card_id: null, n: 0 });
    const card = (svc.db.prepare("SELECT id FROM tech_cards WHERE code = 'ПЛ-125-02-002'").get() as { id: number }).id;
    const routed = await json(svc.post(path('assign-route'), { tech_card: card }, org));
    expect([routed.tech_card, routed.steps.length, routed.commitment_status]).toEqual([card, 3, 'scenario']);
    expect((await json(svc.post(path('confirm-demand'), {}, org))).commitment_status).toBe('confirmed');
    expect((await json(svc.post(path('release-to-work'), {}, org))).commitment_status).toBe('released');
  });
});

describe('one-off works', () => {
  it("are listed for their plan only, within the caller's reach", async () => {
    const plans = await json(svc.get('/api/plans/?organization=1', org));
    const plant1 = plans.find((p: { name: string }) => p.name === 'План завода №1 на две недели');
    const works = await json(svc.get(`/api/mixed-timeline/?plan=${plant1.id}&organization=1`, org));
    expect(works.plan).toBe(plant1.id);
    // The plan's own draft work and the published shared work its people take part in.
    expect(works.rows).toEqual(expect.arrayContaining([
      expect.objectContaining({ kind: 'manual_work', published: false, assignee_ids: [] }),
      expect.objectContaining({ kind: 'manual_work', published: true }),
    ]));
    expect(works.rows).toHaveLength(2);
    const head = plans.find((p: { site: null }) => p.site === null);
    expect((await svc.get(`/api/mixed-timeline/?plan=${head.id}&organization=1&site=1`, plant)).status).toBe(403);
  });
});

describe('what-if', () => {
  it('compares a disruption with the plan and writes nothing; values outside 1–720 are refused', async () => {
    const plan = (await json(svc.get('/api/plans/?organization=1', org))).find((p: { name: string }) => p.name === 'План завода №1 на две недели');
    const path = `/api/plans/${plan.id}/simulate-disruption/?organization=1`;
    const lathe = (svc.db.prepare("SELECT id FROM machines WHERE code = 'T01-1'").get() as { id: number }).id;
    const revisions = count('plan_revisions');
    for (const value of [0, 721, '4']) {
      expect((await svc.post(path, { scenario: 'equipment_down', equipment: lathe, material: '', value }, org)).status).toBe(400);
    }
    expect((await svc.post(path, { scenario: 'flood', equipment: null, material: '', value: 4 }, org)).status).toBe(400);
    // A week down takes working days whatever the weekday of the run (48 hours from a Friday evening are a weekend).
    const down = await json(svc.post(path, { scenario: 'equipment_down', equipment: lathe, material: '', value: 168 }, org));
    expect(down.delta_minutes).toBeGreaterThan(0);
    expect(down.affected_orders.length).toBeGreaterThan(0);
    const shift = await json(svc.post(path, { scenario: 'added_shift', equipment: null, material: '', value: 4 }, org));
    expect(shift.delta_minutes).toBeLessThanOrEqual(0);
    const late = await json(svc.post(path, { scenario: 'material_delay', equipment: null, material: 'KR40X-90', value: 30 }, org));
    expect(late.affected_orders).toContain('ЗП-2026-0151');
    expect(count('plan_revisions')).toBe(revisions);
    expect((await svc.post(`${path}&site=1`, { scenario: 'added_shift', equipment: null, material: '', value: 4 }, plant)).status).toBe(403);
  });
});

describe('plant order parameters', () => {
  it('answer carries the old and new revision; a stale revision is 409 and writes nothing', async () => {
    const plan = (await json(svc.get('/api/plans/?organization=1&site=1', plant)))[0];
    const o = orderId('ЗП-2026-0142');
    const read = async () => (await json(svc.get(`/api/plans/site-context/?resource=orders&order=${o}&organization=1&site=1`, plant)))[0];
    const before = await read();
    const path = `/api/plans/${plan.id}/order-parameters/?organization=1&site=1`;
    const body = { order: o, expected_revision: before.planning_parameters_revision, due_date: '2027-01-10', priority: 5, urgency: 7 };
    const answer = await json(send('PATCH', path, body, plant));
    expect(answer).toMatchObject({ organization: 1, site: 1, plan: plan.id, old_revision: before.planning_parameters_revision, changed: true });
    expect(answer.revision).not.toBe(answer.old_revision);
    expect(answer.order).toMatchObject({ due_date: '2027-01-10', priority: 5, urgency: 7, planning_parameters_revision: answer.revision });
    const stale = await send('PATCH', path, { ...body, priority: 6 }, plant);
    expect(stale.status).toBe(409);
    expect((await read()).priority).toBe(5);
    const same = await json(send('PATCH', path, { ...body, expected_revision: answer.revision }, plant));
    expect([same.changed, same.revision]).toEqual([false, answer.revision]);
  });
});
