import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
let master: string;
let worker: string;
const q = '?organization=1';

beforeAll(async () => {
  svc = await startTestService();
  master = (await svc.signIn('master')).access;
  worker = (await svc.signIn('worker')).access;
});
afterAll(() => svc.close());

const json = async (r: Response) => ({ status: r.status, body: (await r.json()) as any });

describe('work in progress and buffers', () => {
  it('lists lots with their age, unknown age as null, and summary rows only where no lot counts', async () => {
    const { body } = await json(await svc.get(`/api/wip-lots/${q}&page_size=200`, master));
    const labels = body.results.map((r: any) => r.label_code);
    expect(labels).not.toContain('S-0141');
    expect(labels).toContain('S-0142');
    expect(body.results.find((r: any) => r.label_code === 'L-0141-03').age_hours).toBeNull();
    expect(body.results.find((r: any) => r.label_code === 'L-0143-01').age_hours).toBeGreaterThan(51);
  });

  it('sums occupancy exactly per centre and gives no free quantity without a cap', async () => {
    const { body } = await json(await svc.get(`/api/wip-lots/occupancy/${q}`, master));
    const by = Object.fromEntries(body.results.map((r: any) => [r.code, r]));
    expect(by.T01).toMatchObject({ occupied: '18.000', free: '22.000', cap: 40 });
    expect(by.F01).toMatchObject({ occupied: '16.000', free: '0.000', cap: 12 });
    expect(by.P01).toMatchObject({ occupied: '2.500', free: null, cap: null });
    expect(by.T01.rows.map((r: any) => r.lot)).toEqual(['L-0141-01', 'L-0141-02']);
  });
});

describe('andon signals', () => {
  it('computes escalation from the creation time and the threshold', async () => {
    const { body } = await json(await svc.get(`/api/andon/${q}`, master));
    const by = Object.fromEntries(body.results.map((r: any) => [r.title.slice(0, 12), r.escalated]));
    expect(by['Нет заготово']).toBe(true);
    expect(by['Вибрация шпи']).toBe(false);
  });

  it('allows open → ack → resolved and open → resolved only', async () => {
    const ids = (await json(await svc.get(`/api/andon/${q}`, master))).body.results.map((r: any) => r.id);
    const step = (id: number, s: string) => svc.post(`/api/andon/${id}/${s}/${q}`, undefined, master).then((r) => r.status);
    const cases: [number, string, number][] = [
      [ids[0], 'ack', 200], [ids[0], 'ack', 409], [ids[0], 'resolve', 200], [ids[0], 'resolve', 409], [ids[0], 'ack', 409],
      [ids[1], 'resolve', 200], [999999, 'ack', 404],
    ];
    for (const [id, s, status] of cases) expect([id, s, await step(id, s)]).toEqual([id, s, status]);
  });

  it('refuses users without the andon capability', async () => {
    for (const path of ['/api/andon/', '/api/wip-lots/', '/api/wip-lots/occupancy/']) {
      expect((await svc.get(path + q, worker)).status).toBe(403);
    }
  });
});

describe('personal inbox', () => {
  it('marks own messages read, lowering the header counter; another user\'s message is 404', async () => {
    const inbox = (await json(await svc.get(`/api/me/inbox/${q}`, master))).body;
    expect(inbox).toMatchObject({ organization: 1, scope: 'own_recipient_only', unread_count: 2 });
    const unread = inbox.results.find((r: any) => !r.is_read);
    const foreign = (await json(await svc.get(`/api/me/inbox/${q}`, worker))).body.results[0];
    expect((await svc.post(`/api/me/inbox/${foreign.id}/read/${q}`, {}, master)).status).toBe(404);
    const marked = await json(await svc.post(`/api/me/inbox/${unread.id}/read/${q}`, {}, master));
    expect(marked.body).toMatchObject({ id: unread.id, is_read: true });
    const header = (await json(await svc.get(`/api/me/header-summary/${q}`, master))).body;
    expect(header.inbox_unread_count).toBe(1);
    expect((await svc.post(`/api/me/inbox/${unread.id}/read/${q}`, { extra: 1 }, master)).status).toBe(400);
  });
});
