import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.close());

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const json = async (res: Response | Promise<Response>): Promise<any> => (await res).json();

describe('stock reservations for plan materials', () => {
  it('reservations lower availability, list in their shape for stock readers and plant planners, and stock items name their product', async () => {
    const org = (await svc.signIn('planner')).access;
    const rows = await json(svc.get('/api/stock-reservations/?organization=1', org));
    const list = rows.results ?? rows;
    const bearings = list.find((r: { item_name: string }) => r.item_name.includes('6208'));
    expect(bearings).toMatchObject({ organization: 1, order_number: 'ЗП-2026-0141', qty: '30.000', revision: 1, warehouse_name: expect.any(String) });
    expect(await json(svc.get(`/api/stock-reservations/${bearings.id}/?organization=1`, org))).toEqual(bearings);

    const availability = await json(svc.get('/api/stock-balances/availability/?organization=1', org));
    const row = availability.rows.find((r: { item_ids: number[] }) => r.item_ids.includes(bearings.item));
    expect(row).toMatchObject({ reserved_qty: '30.000', physical_qty: '104.000', usable_physical_qty: '96.000', available_qty: '66.000' });

    const items = await json(svc.get('/api/stock-items/?organization=1', org));
    const catalog = (svc.db.prepare("SELECT id FROM items WHERE code = '6208-2RS'").get() as { id: number }).id;
    expect((items.results ?? items).find((i: { id: number }) => i.id === bearings.item).product).toBe(catalog);

    // A plant planner without stock rights reads the reservations of their plant only.
    const plant = (await svc.signIn('site-planner')).access;
    const own = await json(svc.get('/api/stock-reservations/?organization=1&site=1', plant));
    expect((own.results ?? own).length).toBe(list.length);
    expect((await svc.get('/api/stock-reservations/?organization=1&site=2', plant)).status).toBe(403);
    const worker = (await svc.signIn('worker')).access;
    expect((await svc.get('/api/stock-reservations/?organization=1', worker)).status).toBe(403);
  });
});
