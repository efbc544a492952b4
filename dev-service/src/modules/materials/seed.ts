import { randomUUID } from 'node:crypto';
import type { Db } from '../../db/database.ts';
import type { StockScope } from './access.ts';
import { createHold, decideHold, disposeHold } from './holds.ts';
import { refreshNeeds } from './needs.ts';
import { parseMilli } from './quantity.ts';
import { countInventory, postMovement, relocate, transfer } from './rules.ts';

const ORG = 1;
const P1 = 1;

/**
 * Demo stock of the main organisation: bins, stock items, suppliers, the opening stock as receipts,
 * a few movements of every kind, holds in each state, lots waiting for their finished receipt, expected
 * supply and a first needs calculation. Adds a storekeeper limited to plant 1.
 */
export function seedMaterials(db: Db): void {
  const ins = (sql: string, ...args: unknown[]) => Number(db.prepare(sql).run(...args).lastInsertRowid);
  const one = <T>(sql: string, ...args: unknown[]) => db.prepare(sql).get(...args) as T;
  const admin = one<{ id: number }>("SELECT id FROM users WHERE username = 'admin'").id;
  const scope: StockScope = {
    user: admin, organization: ORG, site: null, canRead: true, canPost: true, canManage: true, canDecideHold: true, canDisposeHold: true,
  };
  const wh = (code: string) => one<{ id: number }>('SELECT id FROM warehouses WHERE code = ?', code).id;
  const cs = wh('CS');
  const gp = wh('GP');
  const sm = wh('SM');

  // Stock items mirror the catalogue (shared by both plants); one consumable belongs to plant 1 only.
  for (const i of db.prepare('SELECT id, code, name, unit FROM items WHERE organization_id = ? ORDER BY id').all(ORG) as {
    id: number; code: string; name: string; unit: string;
  }[]) {
    ins('INSERT INTO stock_items (organization_id, site_id, catalog_item_id, code, name, unit) VALUES (?, NULL, ?, ?, ?, ?)', ORG, i.id, i.code, i.name, i.unit);
  }
  ins("INSERT INTO stock_items (organization_id, site_id, code, name, unit) VALUES (?, ?, 'SOZH-5', 'СОЖ эмульсионная', 'л')", ORG, P1);
  const item = (code: string) => one<{ id: number }>('SELECT id FROM stock_items WHERE code = ?', code).id;

  // Bins: racks with their shelves; only shelves (leaf bins) hold stock.
  const bins: Record<string, number> = {};
  const rack = (warehouse: number, code: string, name: string, shelves: [string, string][]) => {
    const parent = ins('INSERT INTO warehouse_bins (warehouse_id, code, name) VALUES (?, ?, ?)', warehouse, code, name);
    for (const [c, n] of shelves) bins[c] = ins('INSERT INTO warehouse_bins (warehouse_id, parent_id, code, name) VALUES (?, ?, ?, ?)', warehouse, parent, c, n);
  };
  rack(cs, 'A', 'Стеллаж A (металлопрокат)', [['A-01-1', 'Ячейка A-01-1'], ['A-01-2', 'Ячейка A-01-2'], ['A-02-1', 'Ячейка A-02-1']]);
  rack(cs, 'B', 'Стеллаж B (покупные изделия)', [['B-03-4', 'Ячейка B-03-4'], ['B-03-5', 'Ячейка B-03-5'], ['B-04-1', 'Ячейка B-04-1']]);
  rack(cs, 'C', 'Стеллаж C (ГСМ)', [['C-01-1', 'Ячейка C-01-1'], ['C-01-2', 'Ячейка C-01-2']]);
  rack(gp, 'GP', 'Зона готовой продукции', [['GP-1', 'Место GP-1'], ['GP-2', 'Место GP-2']]);
  rack(sm, 'L', 'Стеллаж L (лист и труба)', [['L-1', 'Ячейка L-1'], ['L-2', 'Ячейка L-2']]);
  rack(sm, 'K', 'Стеллаж K (краска и крепёж)', [['K-1', 'Ячейка K-1'], ['K-2', 'Ячейка K-2']]);
  ins("INSERT INTO warehouse_bins (warehouse_id, code, name, is_active) VALUES (?, 'OLD-1', 'Старая ячейка (не используется)', 0)", cs);

  const supplier = (name: string, inn: string, active = 1) =>
    ins('INSERT INTO suppliers (organization_id, name, inn, is_active) VALUES (?, ?, ?, ?)', ORG, name, inn, active);
  const metal = supplier('ООО «Металлоторг»', '1650100001');
  const bearings = supplier('АО «Подшипник-Поволжье»', '1650100002');
  supplier('ООО «Лакокраска Кама»', '1650100003');
  supplier('ООО «Старый поставщик»', '1650100004', 0);

  const post = (kind: string, warehouse: number, code: string, bin: string | null, qty: string, reference: string, extra: Record<string, unknown> = {}) =>
    postMovement(db, scope, {
      organization: ORG, warehouse, item: item(code), qty: parseMilli(qty)!, reference, idempotency_key: randomUUID(),
      kind: kind as 'receipt', bin: bin === null ? null : bins[bin]!, supplier_ref: null, ...extra,
    }).movement.id as number;

  // Opening stock.
  const opening: [number, string, string, string][] = [
    [cs, 'KR45-60', 'A-01-1', '1250.500'], [cs, 'KR40X-90', 'A-01-2', '842.750'], [cs, 'SCH20', 'A-02-1', '2100'],
    [cs, '6208-2RS', 'B-03-4', '96'], [cs, 'MAN-40x62x8', 'B-03-5', '140'], [cs, 'BOLT-M10x35', 'B-04-1', '2400'],
    [cs, 'OIL-I40A', 'C-01-1', '215.5'], [gp, 'RC-125', 'GP-1', '8'], [gp, 'KPM.125.02.002', 'GP-2', '52'],
    [sm, 'LIST-3-ST3', 'L-1', '3400.25'], [sm, 'TRUBA-60x40', 'L-2', '612.8'], [sm, 'PAINT-RAL7035', 'K-1', '75.4'], [sm, 'BOLT-M10x35', 'K-2', '900'],
  ];
  for (const [w, code, bin, qty] of opening) post('receipt', w, code, bin, qty, 'Ввод начальных остатков');
  post('receipt', cs, 'SOZH-5', 'C-01-2', '120', 'Ввод начальных остатков');

  // Work of the month: supplier receipts, issues to orders with a return, a write-off, a move, a transfer and a count.
  const order = (number: string) => one<{ id: number }>('SELECT id FROM production_orders WHERE number = ?', number).id;
  post('receipt', cs, 'KR40X-90', 'A-01-2', '500', 'УПД №4471 от 01.12.2026', { supplier_ref: metal });
  post('receipt', cs, '6208-2RS', 'B-03-4', '48', 'УПД №118 от 03.12.2026', { supplier_ref: bearings });
  const issue = post('issue', cs, 'KR45-60', 'A-01-1', '168', 'Требование-накладная №М11-0412', { order: order('ЗП-2026-0141') });
  post('issue', cs, '6208-2RS', 'B-03-4', '40', 'Требование-накладная №М11-0413', { order: order('ЗП-2026-0141') });
  post('return', cs, 'KR45-60', 'A-01-1', '12.6', 'Возврат остатка прутка', { order: order('ЗП-2026-0141'), source_issue: issue });
  post('writeoff', cs, 'OIL-I40A', 'C-01-1', '3.5', 'Акт списания №7: пролив при заправке');
  relocate(db, scope, {
    organization: ORG, warehouse: cs, item: item('BOLT-M10x35'), qty: parseMilli('400')!, reference: 'Пополнение ячейки',
    idempotency_key: randomUUID(), source_bin: bins['B-04-1']!, destination_bin: bins['B-03-5']!,
  });
  transfer(db, scope, {
    organization: ORG, source: cs, destination: sm, source_bin: bins['B-04-1']!, destination_bin: bins['K-2']!, item: item('BOLT-M10x35'),
    qty: parseMilli('300')!, reference: 'Накладная на перемещение №П-55', idempotency_key: randomUUID(),
  });
  countInventory(db, scope, {
    organization: ORG, warehouse: cs, bin: bins['B-03-5']!, item: item('MAN-40x62x8'), counted_qty: parseMilli('138')!,
    reason: 'Инвентаризация стеллажа B', idempotency_key: randomUUID(),
  });

  // Lots accepted by quality after the last operation, waiting for their finished receipt.
  ins("INSERT INTO production_lots (organization_id, order_id, item_id, code, accepted_milli) VALUES (?, ?, ?, 'П-0141-01', 6000)", ORG, order('ЗП-2026-0141'), item('RC-125'));
  const lot = ins("INSERT INTO production_lots (organization_id, order_id, item_id, code, accepted_milli) VALUES (?, ?, ?, 'П-0138-02', 40000)", ORG, order('ЗП-2026-0138'), item('KPM.125.02.002'));
  post('finished_receipt', gp, 'KPM.125.02.002', 'GP-2', '24', 'Сдаточная накладная №СН-0138', { production_lot: lot });

  // Quality holds: one in quarantine, one released, one rejected and partly written off.
  const hold = (code: string, qty: string, reason: string, source: string) =>
    createHold(db, scope, { organization: ORG, warehouse: cs, item: item(code), qty: parseMilli(qty)!, reason, source, idempotency_key: randomUUID() }).hold.id as number;
  hold('6208-2RS', '8', 'Шум при проверке вращения', 'УПД №118');
  const released = hold('KR40X-90', '120', 'Нет сертификата на плавку', 'Плавка 23-1187');
  decideHold(db, scope, released, { decision: 'release', reason: 'Сертификат получен', idempotency_key: randomUUID() });
  const rejected = hold('SCH20', '190', 'Раковины на отливках', 'Партия отливок 12/26');
  decideHold(db, scope, rejected, { decision: 'reject', reason: 'Брак литья подтверждён', idempotency_key: randomUUID() });
  disposeHold(db, scope, rejected, { qty: parseMilli('76')!, kind: 'writeoff', bin: bins['A-02-1']!, reason: 'Акт о браке №14', idempotency_key: randomUUID() });

  // Expected supply: one overdue, one on time, one without a date.
  const supply = (code: string, number: string, qty: string, date: string | null) =>
    ins('INSERT INTO expected_supplies (organization_id, item_id, number, qty_milli, expected_date) VALUES (?, ?, ?, ?, ?)', ORG, item(code), number, parseMilli(qty)!, date);
  supply('6208-2RS', 'ЗК-2026-0311', '40', '2026-12-01');
  supply('SCH20', 'ЗК-2026-0315', '600', '2026-12-20');
  supply('LIST-3-ST3', 'ЗК-2026-0317', '500', null);
  refreshNeeds(db, scope);

  // A storekeeper who works with the stock of plant 1 only (same password as the other demo users).
  const hash = one<{ password_hash: string }>("SELECT password_hash FROM users WHERE username = 'storekeeper'").password_hash;
  const user = ins(
    "INSERT INTO users (username, display_name, email, password_hash, created_at) VALUES ('site-storekeeper', 'Тимур Галиев', 'site-storekeeper@kamaprofmash.example', ?, ?)",
    hash, new Date().toISOString(),
  );
  const membership = ins(
    `INSERT INTO memberships (user_id, organization_id, role, roles, capabilities, home_path) VALUES (?, ?, 'storekeeper', '["storekeeper"]', '["chat"]', '/site-materials')`,
    user, ORG,
  );
  for (const [list, permission] of [['site_stock', ''], ['purpose:stock', ''], ['purpose:stock', 'warehouse.manage']]) {
    ins('INSERT INTO membership_sites (membership_id, list, permission, site_id) VALUES (?, ?, ?, ?)', membership, list, permission, P1);
  }
}
