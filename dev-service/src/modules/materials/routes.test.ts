import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';
import { formatMilli, parseMilli } from './quantity.ts';

let svc: TestService;
let admin: string;
beforeAll(async () => {
  svc = await startTestService();
  admin = (await svc.signIn('admin')).access;
});
afterAll(() => svc.close());

const one = <T>(sql: string, ...args: unknown[]) => svc.db.prepare(sql).get(...args) as T;
const id = (table: string, code: string) => one<{ id: number }>(`SELECT id FROM ${table} WHERE code = ?`, code).id;
const movements = () => one<{ n: number }>('SELECT COUNT(*) AS n FROM stock_movements').n;
const balance = (warehouse: number, item: number, bin: number | null) =>
  one<{ q: number }>('SELECT COALESCE(SUM(qty_milli), 0) AS q FROM stock_balances WHERE warehouse_id = ? AND item_id = ? AND bin_id IS ?', warehouse, item, bin).q;

async function send(path: string, body: unknown, token = admin) {
  const res = await svc.post(path, body, token);
  return { status: res.status, body: (await res.json()) as Record<string, unknown> };
}
async function read(path: string, token = admin) {
  const res = await svc.get(path, token);
  return { status: res.status, body: (await res.json()) as Record<string, unknown> & { results: Record<string, unknown>[] } };
}

function posting(over: Record<string, unknown> = {}) {
  return {
    organization: 1, warehouse: id('warehouses', 'CS'), item: id('stock_items', 'KR45-60'), qty: '10.5', reference: 'тест',
    idempotency_key: randomUUID(), kind: 'receipt', bin: id('warehouse_bins', 'A-01-1'), supplier_ref: null, ...over,
  };
}

describe('posting stock movements', () => {
  it('keeps the balance as the exact sum of movements and answers a repeated key with the first result', async () => {
    const cs = id('warehouses', 'CS');
    const item = id('stock_items', 'KR45-60');
    const bin = id('warehouse_bins', 'A-01-1');
    const before = balance(cs, item, bin);
    const body = posting({ qty: '0.001' });
    const first = await send('/api/stock-movements/post/', body);
    expect(first.status).toBe(201);
    expect(first.body).toMatchObject({ organization: 1, warehouse: cs, item, bin, kind: 'receipt', qty: '0.001', idempotency_key: body.idempotency_key, order: null, production_lot: null, source_issue: null, supplier_ref: null });
    const again = await send('/api/stock-movements/post/', body);
    expect(again).toEqual({ status: 200, body: first.body });
    expect(balance(cs, item, bin)).toBe(before + 1);
    const other = await send('/api/stock-movements/post/', { ...body, qty: '0.002' });
    expect(other.status).toBe(409);
    expect(balance(cs, item, bin)).toBe(before + 1);
  });

  it('refuses bad input with a 4xx and writes nothing', async () => {
    const bolts = id('stock_items', 'BOLT-M10x35');
    const order = one<{ id: number }>("SELECT id FROM production_orders WHERE number = 'ЗП-2026-0141'").id;
    const cases: [string, Record<string, unknown>, number, RegExp][] = [
      ['negative quantity', { qty: '-1' }, 400, /qty/],
      ['float-like quantity', { qty: '1e3' }, 400, /qty/],
      ['four decimals', { qty: '1.0001' }, 400, /qty/],
      ['number instead of text', { qty: 5 }, 400, /qty/],
      ['zero', { qty: '0' }, 400, /больше нуля/],
      ['unknown warehouse', { warehouse: 999 }, 400, /Склад №999/],
      ['unknown item', { item: 99999 }, 400, /Позиция №99999/],
      ['bin of another warehouse', { bin: id('warehouse_bins', 'L-1') }, 400, /другому складу/],
      ['bin that holds other bins', { bin: id('warehouse_bins', 'A') }, 400, /конечное/],
      ['inactive bin', { bin: id('warehouse_bins', 'OLD-1') }, 400, /не используется/],
      ['extra member', { note: 'x' }, 400, /Лишние поля/],
      ['key not a UUID', { idempotency_key: 'abc' }, 400, /idempotency_key/],
      ['kind outside posting', { kind: 'transfer_in' }, 400, /kind/],
      ['issue above the balance', { kind: 'issue', item: bolts, bin: id('warehouse_bins', 'B-04-1'), order, qty: '100000' }, 400, /Недостаточно остатка/],
      ['issue without an order', { kind: 'issue', item: bolts, bin: id('warehouse_bins', 'B-04-1') }, 400, /заказ/],
      ['return without its issue', { kind: 'return', order }, 400, /исходную выдачу/],
      ['finished receipt without a lot', { kind: 'finished_receipt' }, 400, /партию/],
      ['warehouse of another organisation', { organization: 2 }, 400, /Склад №/],
    ];
    const before = movements();
    for (const [name, over, status, detail] of cases) {
      const res = await send('/api/stock-movements/post/', posting(over));
      expect([name, res.status], name).toEqual([name, status]);
      expect(String(res.body.detail), name).toMatch(detail);
    }
    expect(movements()).toBe(before);
  });

  it('issues no more than the stock that holds leave free', async () => {
    const cs = id('warehouses', 'CS');
    const item = id('stock_items', '6208-2RS');
    const bin = id('warehouse_bins', 'B-03-4');
    const order = one<{ id: number }>("SELECT id FROM production_orders WHERE number = 'ЗП-2026-0141'").id;
    const held = one<{ q: number }>("SELECT SUM(qty_milli - disposed_milli) AS q FROM stock_holds WHERE item_id = ? AND status IN ('quarantine','blocked','rejected')", item).q;
    const physical = balance(cs, item, bin);
    const free = (physical - held) / 1000;
    const over = await send('/api/stock-movements/post/', posting({ kind: 'issue', item, bin, order, qty: String(free + 1) }));
    expect(over.status).toBe(400);
    expect(over.body.detail).toMatch(/с учётом блокировок/);
    expect((await send('/api/stock-movements/post/', posting({ kind: 'issue', item, bin, order, qty: String(free) }))).status).toBe(201);
  });

  it('links a return to its issue and a finished receipt to its lot, within what is left', async () => {
    const issue = one<{ id: number; order_id: number; item_id: number; bin_id: number; q: number }>(
      "SELECT id, order_id, item_id, bin_id, -delta_milli AS q FROM stock_movements WHERE kind = 'issue' AND source_issue_id IS NULL ORDER BY id LIMIT 1",
    );
    const returned = one<{ q: number }>('SELECT COALESCE(SUM(delta_milli), 0) AS q FROM stock_movements WHERE source_issue_id = ?', issue.id).q;
    const base = { kind: 'return', item: issue.item_id, bin: issue.bin_id, order: issue.order_id, source_issue: issue.id };
    expect((await send('/api/stock-movements/post/', posting({ ...base, qty: String((issue.q - returned) / 1000 + 1) }))).status).toBe(400);
    expect((await send('/api/stock-movements/post/', posting({ ...base, qty: '1' }))).body.source_issue).toBe(issue.id);

    const gp = id('warehouses', 'GP');
    const shaft = id('stock_items', 'KPM.125.02.002');
    const lots = await svc.get(`/api/stock-movements/finished-receipt-candidates/?organization=1&warehouse=${gp}&item=${shaft}`, admin);
    const [lot] = (await lots.json()) as { id: number; order: number; remaining_qty: string }[];
    const fin = { kind: 'finished_receipt', warehouse: gp, item: shaft, bin: id('warehouse_bins', 'GP-2'), production_lot: lot!.id };
    expect((await send('/api/stock-movements/post/', posting({ ...fin, qty: '1000' }))).status).toBe(409);
    expect((await send('/api/stock-movements/post/', posting({ ...fin, production_lot: 9999 }))).status).toBe(404);
    const ok = await send('/api/stock-movements/post/', posting({ ...fin, qty: lot!.remaining_qty }));
    expect(ok.body).toMatchObject({ order: lot!.order, production_lot: lot!.id });
  });
});

describe('relocation, transfer and inventory', () => {
  it('answers each mode in its own shape and moves the balances exactly', async () => {
    const cs = id('warehouses', 'CS');
    const sm = id('warehouses', 'SM');
    const oil = id('stock_items', 'OIL-I40A');
    const [c1, c2, k1] = [id('warehouse_bins', 'C-01-1'), id('warehouse_bins', 'C-01-2'), id('warehouse_bins', 'K-1')];
    const key = randomUUID();
    const reloc = await send('/api/address-transfers/', { organization: 1, warehouse: cs, item: oil, qty: '2.5', reference: 'r', idempotency_key: key, source_bin: c1, destination_bin: c2 });
    expect(reloc.status).toBe(201);
    expect(reloc.body.outbound).toMatchObject({ kind: 'transfer_out', bin: c1, qty: '2.500', idempotency_key: `address-out:${key}` });
    expect(reloc.body.inbound).toMatchObject({ kind: 'transfer_in', bin: c2, qty: '2.500', idempotency_key: `address-in:${key}` });
    expect((await send('/api/address-transfers/', { organization: 1, warehouse: cs, item: oil, qty: '1', reference: 'r', idempotency_key: randomUUID(), source_bin: c1, destination_bin: c1 })).status).toBe(400);

    const before = [balance(cs, oil, c2), balance(sm, oil, k1)];
    const tkey = randomUUID();
    const t = await send('/api/stock-transfers/', { organization: 1, source: cs, destination: sm, source_bin: c2, destination_bin: k1, item: oil, qty: '1.25', reference: 't', idempotency_key: tkey });
    expect(t.body).toMatchObject({ status: 'received', qty: '1.250', idempotency_key: tkey, source: cs, destination: sm });
    expect([balance(cs, oil, c2), balance(sm, oil, k1)]).toEqual([before[0]! - 1250, before[1]! + 1250]);
    expect((await send('/api/stock-transfers/', { organization: 1, source: cs, destination: cs, source_bin: c2, destination_bin: c1, item: oil, qty: '1', reference: 't', idempotency_key: randomUUID() })).status).toBe(400);

    const book = balance(sm, oil, k1);
    const same = await send('/api/inventory-counts/', { organization: 1, warehouse: sm, bin: k1, item: oil, counted_qty: String(book / 1000), reason: 'пересчёт', idempotency_key: randomUUID() });
    expect(same.body).toMatchObject({ movement: null, book_qty: '1.250', counted_qty: '1.250' });
    const less = await send('/api/inventory-counts/', { organization: 1, warehouse: sm, bin: k1, item: oil, counted_qty: '1', reason: 'пересчёт', idempotency_key: randomUUID() });
    expect(less.body.movement).toEqual(expect.any(Number));
    expect(balance(sm, oil, k1)).toBe(1000);
  });
});

describe('quality holds', () => {
  it('puts, rejects and partly disposes a hold; the write-off lowers stock but not availability', async () => {
    const cs = id('warehouses', 'CS');
    const bolts = id('stock_items', 'BOLT-M10x35');
    const avail = async () => {
      const a = await read('/api/stock-balances/availability/?organization=1');
      return (a.body.rows as unknown as { item_ids: number[]; physical_qty: string; available_qty: string; quarantine_qty: string; rejected_qty: string }[]).find((r) => r.item_ids[0] === bolts)!;
    };
    const start = await avail();
    const created = await send('/api/stock-holds/', { organization: 1, warehouse: cs, item: bolts, qty: '10', reason: 'коррозия', source: 'партия 7', idempotency_key: randomUUID() });
    expect(created.status).toBe(201);
    const hold = created.body.id as number;
    expect((await avail()).quarantine_qty).toBe('10.000');
    expect((await send(`/api/stock-holds/${hold}/decide/?organization=1`, { decision: 'reject', reason: ' ', idempotency_key: randomUUID() })).status).toBe(400);
    const decision = { decision: 'reject', reason: 'брак', idempotency_key: randomUUID() };
    expect((await send(`/api/stock-holds/${hold}/decide/?organization=1`, decision)).body.status).toBe('rejected');
    expect((await send(`/api/stock-holds/${hold}/decide/?organization=1`, decision)).status).toBe(200);
    const dispose = { qty: '4', kind: 'writeoff', bin: id('warehouse_bins', 'B-04-1'), reason: 'акт', idempotency_key: randomUUID() };
    const d = await send(`/api/stock-holds/${hold}/dispose/?organization=1`, dispose);
    expect(d.body).toMatchObject({ disposed_qty: '4.000', remaining_held_qty: '6.000', movement: expect.any(Number) });
    expect((await send(`/api/stock-holds/${hold}/dispose/?organization=1`, dispose)).body.movement).toBe(d.body.movement);
    expect((await send(`/api/stock-holds/${hold}/dispose/?organization=1`, { ...dispose, qty: '7', idempotency_key: randomUUID() })).status).toBe(400);
    const end = await avail();
    expect(end.rejected_qty).toBe('6.000');
    expect(parseMilli(start.physical_qty)! - parseMilli(end.physical_qty)!).toBe(4000);
    expect(end.available_qty).toBe(formatMilli(parseMilli(start.available_qty)! - 10000));
  });
});

describe('availability', () => {
  it('counts a supply as overdue once its date is before the organisation day, even while UTC is still on that date', async () => {
    const bolts = id('stock_items', 'BOLT-M10x35');
    const saved = svc.clock.now;
    const moscowDay = (ms: number) => new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Moscow' }).format(ms);
    const [y, m, d] = moscowDay(saved).split('-').map(Number) as [number, number, number];
    // 01:30 in Moscow, 22:30 UTC of the day before: a supply due that UTC day is a day late in Moscow.
    svc.clock.now = Date.UTC(y, m - 1, d, 22, 30);
    const utcDay = new Date(svc.clock.now).toISOString().slice(0, 10);
    const overdue = async () => {
      const a = await read('/api/stock-balances/availability/?organization=1', (await svc.signIn('admin')).access);
      return parseMilli((a.body.rows as unknown as { item_ids: number[]; overdue_open_qty: string }[]).find((r) => r.item_ids[0] === bolts)!.overdue_open_qty)!;
    };
    const supply = svc.db.prepare("INSERT INTO expected_supplies (organization_id, item_id, number, qty_milli, expected_date) VALUES (1, ?, 'ПТ-полночь', 7000, ?)");
    try {
      const before = await overdue();
      const row = supply.run(bolts, utcDay).lastInsertRowid;
      try {
        expect((await overdue()) - before).toBe(7000);
      } finally {
        svc.db.prepare('DELETE FROM expected_supplies WHERE id = ?').run(row);
      }
    } finally {
      svc.clock.now = saved;
    }
  });
});

describe('plant scope', () => {
  it('shows a plant-limited storekeeper only their plant and no posting', async () => {
    const token = (await svc.signIn('site-storekeeper')).access;
    const ws = await read('/api/warehouses/workspace/?organization=1&site=1', token);
    expect(ws.body).toEqual({ organization: 1, site: 1, can_read_warehouse: true, can_manage_warehouse: true, can_post: false, can_transfer: false });
    const warehouses = await read('/api/warehouses/?organization=1&site=1', token);
    expect(warehouses.body.results.map((w) => w.site)).toEqual([1, 1]);
    expect((await read('/api/warehouses/?organization=1&site=2', token)).status).toBe(403);
    expect((await read('/api/warehouses/?organization=1', token)).status).toBe(403);
    expect((await send('/api/stock-movements/post/?organization=1&site=1', posting(), token)).status).toBe(403);
  });

  it('gives a quality-only inspector the holds and decisions but no stock reads', async () => {
    const token = (await svc.signIn('inspector')).access;
    expect((await read('/api/stock-holds/?organization=1&site=1', token)).body.results[0]).toMatchObject({ can_decide_hold: true, can_dispose_hold: false });
    expect((await read('/api/stock-movements/?organization=1&site=1', token)).status).toBe(403);
    expect((await read('/api/stock-holds/?organization=1&site=2', token)).status).toBe(403);
  });
});

describe('plant-scope commands', () => {
  it('apply a hold once under its key and keep a receipt; a refusal of the rules is a rejected receipt', async () => {
    const token = (await svc.signIn('site-storekeeper')).access;
    const cs = id('warehouses', 'CS');
    const bolts = id('stock_items', 'BOLT-M10x35');
    const key = randomUUID();
    const body = { organization: 1, warehouse: cs, item: bolts, qty: '3', reason: 'проверка', source: '', material_lot: null, idempotency_key: key, command_id: key };
    const holds = () => one<{ n: number }>('SELECT COUNT(*) AS n FROM stock_holds').n;
    const before = holds();
    const first = await send('/api/stock-holds/?organization=1&site=1', body, token);
    expect(first.status).toBe(200);
    expect(first.body).toMatchObject({
      state: 'committed', applied: true, action: 'site_material_command', command_id: key, site_id: 1, target_id: cs,
      target: { operation: 'create', warehouse: cs, item: bolts, hold: null }, result: { qty: '3.000', status: 'quarantine' },
    });
    expect(await send('/api/stock-holds/?organization=1&site=1', body, token)).toEqual(first);
    expect(holds()).toBe(before + 1);
    expect((await read(`/api/stock-holds/commands/${key}/?organization=1&site=1`, token)).body).toEqual(first.body);
    expect((await read(`/api/stock-holds/commands/${key}/?organization=1&site=1`)).status).toBe(404); // another user's receipt

    const tooMuch = randomUUID();
    const refused = await send('/api/stock-holds/?organization=1&site=1', { ...body, qty: '999999', idempotency_key: tooMuch, command_id: tooMuch }, token);
    expect(refused.status).toBe(422);
    expect(refused.body).toMatchObject({ state: 'rejected', applied: false, code: 'site_material_command_validation_rejected' });
    expect(holds()).toBe(before + 1);
    const noKey = await send('/api/stock-holds/?organization=1&site=1', { ...body, command_id: undefined, idempotency_key: randomUUID() }, token);
    expect(noKey.status).toBe(400);
  });
});
