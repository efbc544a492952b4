// Demo lots of the running order ЗП-2026-0141 (plant 1): at its finished assembly step one lot
// delivered to the test stand, one on its way, two good lots waiting to be sent; at the running
// test step a lot in work, one under rework split from it and one scrapped. Route links between
// the centres of both plants, and a delivered transfer of the finished order ЗП-2026-0138. A
// legacy order carried over from the earlier model, whose lots were recorded without the ledger.

import { randomUUID } from 'node:crypto';
import type { Db } from '../../db/database.ts';

export function seedLots(db: Db): void {
  const one = <T>(sql: string, ...args: unknown[]) => db.prepare(sql).get(...args) as T | undefined;
  const actor = one<{ id: number }>("SELECT id FROM users WHERE username = 'master'");
  const center = (name: string) => one<{ id: number }>('SELECT id FROM work_centers WHERE name = ?', name)?.id;
  if (!actor) return;
  const now = Date.now();
  const at = (hoursAgo: number) => new Date(now - hoursAgo * 3_600_000).toISOString();

  const linkIds: Record<string, number> = {};
  const link = (name: string, site: number, from: string, to: string, transport: string, minutes: number) => {
    const f = center(from);
    const t = center(to);
    if (f === undefined || t === undefined) return;
    linkIds[name] = Number(db.prepare(`INSERT INTO interop_links (organization_id, site_id, from_center_id, to_center_id, transport, move_time_min)
      VALUES (1, ?, ?, ?, ?, ?)`).run(site, f, t, transport, minutes).lastInsertRowid);
  };
  link('assembly-test', 1, 'Участок сборки редукторов', 'Испытательный стенд', 'cart', 10);
  link('test-assembly', 1, 'Испытательный стенд', 'Участок сборки редукторов', 'cart', 10);
  link('saw-lathe', 1, 'Ленточнопильный участок', 'Токарный станок с ЧПУ Haas ST-20', 'forklift', 15);
  link('hardening-grinding', 1, 'Печь закалочная СНО-6', 'Круглошлифовальный станок 3М151', 'crane', 5);
  link('bend-weld', 2, 'Листогиб Amada HG', 'Сварочный пост 1', 'cart', 8);
  link('weld-paint', 2, 'Сварочный пост 1', 'Камера порошковой окраски', 'conveyor', 20);

  const stepsOf = (number: string) => db.prepare(`SELECT s.id FROM order_steps s JOIN production_orders o ON o.id = s.order_id
    WHERE o.organization_id = 1 AND o.number = ? ORDER BY s.position`).all(number) as { id: number }[];
  const orderOf = (number: string) => one<{ id: number }>('SELECT id FROM production_orders WHERE organization_id = 1 AND number = ?', number)?.id;
  const lot = (order: number, step: number, code: string, qty: number, status: string, hoursAgo: number, parent?: number) => {
    const id = Number(db.prepare(`INSERT INTO order_lots (organization_id, order_id, step_id, code, qty_milli, status, created_at)
      VALUES (1, ?, ?, ?, ?, ?, ?)`).run(order, step, code, qty * 1000, status, at(hoursAgo)).lastInsertRowid);
    if (parent !== undefined) db.prepare('INSERT INTO order_lot_parents (lot_id, parent_id) VALUES (?, ?)').run(id, parent);
    return id;
  };
  const transfer = (lotId: number, linkName: string, qty: number, status: string, sentAgo: number, receivedAgo: number | null, notes = '') => {
    if (linkIds[linkName] === undefined) return;
    db.prepare(`INSERT INTO internal_transfers (organization_id, lot_id, route_link_id, qty_milli, notes, status, idempotency_key,
        dispatched_by, dispatched_at, received_at) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(lotId, linkIds[linkName], qty * 1000, notes, status, randomUUID(), actor.id, at(sentAgo), receivedAgo === null ? null : at(receivedAgo));
  };

  const running = orderOf('ЗП-2026-0141');
  const [assembly, test] = stepsOf('ЗП-2026-0141');
  if (running !== undefined && assembly && test) {
    const first = lot(running, assembly.id, 'Л-0141-01', 6, 'good', 30);
    transfer(first, 'assembly-test', 6, 'received', 28, 27, 'Первая партия на обкатку');
    const second = lot(running, assembly.id, 'Л-0141-02', 6, 'good', 20);
    transfer(second, 'assembly-test', 6, 'in_transit', 2, null);
    lot(running, assembly.id, 'Л-0141-03', 6, 'good', 6);
    lot(running, assembly.id, 'Л-0141-04', 6, 'good', 5);
    const inWork = lot(running, test.id, 'Л-0141-05', 4, 'wip', 26, first);
    lot(running, test.id, 'Л-0141-06', 1, 'rework', 25, inWork);
    lot(running, test.id, 'Л-0141-07', 1, 'scrap', 25, inWork);
    lot(running, test.id, 'Л-0141-08', 1, 'consumed', 24, first);
  }
  const finished = orderOf('ЗП-2026-0138');
  const done = stepsOf('ЗП-2026-0138');
  if (finished !== undefined && done.length >= 6) {
    const hardened = lot(finished, done[4]!.id, 'Л-0138-01', 40, 'good', 200);
    transfer(hardened, 'hardening-grinding', 40, 'received', 198, 197);
  }

  const reducer = one<{ id: number }>("SELECT id FROM items WHERE organization_id = 1 AND code = 'RC-125'");
  const assemblyCenter = center('Участок сборки редукторов');
  const standCenter = center('Испытательный стенд');
  if (reducer && assemblyCenter !== undefined && standCenter !== undefined) {
    const legacy = Number(db.prepare(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
        customer, notes, due_date, created_at, execution_detail) VALUES (1, 1, 'ЗП-2025-0907', ?, '8', 'in_progress', 'released',
        'АО «Челныводоканал»', 'Перенесён из прежнего учёта', ?, ?, 'legacy')`).run(reducer.id, at(-24 * 12).slice(0, 10), at(24 * 60)).lastInsertRowid);
    const step = db.prepare(`INSERT INTO order_steps (order_id, position, name, work_center_id, setup_minutes, unit_minutes, status, started_at,
        finished_at, actual_minutes) VALUES (?, ?, ?, ?, '20', '95', ?, ?, ?, ?)`);
    const assemblyStep = Number(step.run(legacy, 1, 'Сборка редуктора', assemblyCenter, 'done', at(24 * 50), at(24 * 48), 790).lastInsertRowid);
    step.run(legacy, 2, 'Обкатка и испытание', standCenter, 'in_progress', at(24 * 2), null, null);
    const carried = lot(legacy, assemblyStep, 'Л-0907-01', 8, 'good', 24 * 48);
    transfer(carried, 'assembly-test', 8, 'received', 24 * 47, 24 * 46, 'Передано по прежнему учёту');
  }
}
