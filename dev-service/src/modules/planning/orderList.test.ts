import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';
import { orderListJson, orderRows, ordersJson } from './orders.ts';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.close());

// The list's text must be byte for byte what serialising the plain rows gives.
describe('order list text', () => {
  it.each([
    ['the demo orders', () => {}],
    ['awkward texts and an order without steps', () => {
      svc.db.prepare(`UPDATE production_orders SET notes = ?, customer = ? WHERE id = (SELECT MIN(id) FROM production_orders)`)
        .run('кавычки " и \\ перевод\nстроки\t\u0001 \u2028 😀', 'ООО «Ромашка»');
      svc.db.prepare('DELETE FROM order_steps WHERE order_id = (SELECT MAX(id) FROM production_orders WHERE organization_id = 1)').run();
    }],
    ['a source id that is not a whole number', () => {
      svc.db.prepare('UPDATE order_steps SET source_step_id = ?, source_element_id = ? WHERE id = (SELECT MIN(id) FROM order_steps)').run(1e21, 'x"y');
    }],
  ])('%s', (_name, change) => {
    change();
    const rows = orderRows(svc.db, 1, null);
    expect(rows.length).toBeGreaterThan(1);
    expect(orderListJson(svc.db, rows)).toBe(JSON.stringify(ordersJson(svc.db, rows, undefined, true)));
    expect(orderListJson(svc.db, [])).toBe('[]');
  });
});

describe('material requirements', () => {
  it('are whole thousandths, rounded up, however many decimals the bill and the quantity multiply to', () => {
    const order = svc.db.prepare("SELECT id, item_id FROM production_orders WHERE number = 'ЗП-2026-0141'").get() as { id: number; item_id: number };
    svc.db.prepare('UPDATE production_orders SET quantity = ? WHERE id = ?').run('1.25', order.id);
    const oil = svc.db.prepare("SELECT id FROM items WHERE code = 'OIL-I40A'").get() as { id: number };
    svc.db.prepare('UPDATE bom_lines SET quantity = ? WHERE parent_item_id = ? AND component_item_id = ?').run('1.65', order.item_id, oil.id);
    const [row] = ordersJson(svc.db, orderRows(svc.db, 1, null, [order.id])) as { material_requirements: { material: number; net_qty: string }[] }[];
    expect(row!.material_requirements.find((m) => m.material === oil.id)!.net_qty).toBe('2.063');
    expect(row!.material_requirements.every((m) => /^\d+(\.\d{1,3})?$/.test(m.net_qty))).toBe(true);
  });
});
