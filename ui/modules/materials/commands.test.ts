import { describe, expect, it } from 'vitest';
import { stockAnswerMatches, stockIntentLines, type StockIntent, type StockMode } from '../../frame/journal';
import { createHoldCommand, disposeHoldCommand, refreshCommand, validPlantTarget } from './commands';

const intent = (mode: StockMode, body: Record<string, unknown>): StockIntent => ({
  version: 1, actor: 7, organization: 1, id: ID, mode, body, attempts: 1, created: '2026-12-14T10:00:00.000Z',
});

const ID = '0b6f2c1e-4d5a-4c3b-9a8f-1e2d3c4b5a69';
const OTHER = '7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';

const posting = { organization: 1, warehouse: 2, item: 3, qty: '1.5', reference: 'УПД 1', idempotency_key: ID, kind: 'receipt', bin: 7, supplier_ref: '12', order: 4 };
const movement = (over: Record<string, unknown> = {}) => ({
  id: 10, organization: 1, warehouse: 2, item: 3, bin: 7, kind: 'receipt', qty: '1.500', reference: ' УПД 1\u00a0', idempotency_key: ID,
  order: 4, production_lot: null, source_issue: null, supplier_ref: '12', ...over,
});
const relocation = { organization: 1, warehouse: 2, item: 3, qty: '2', reference: 'r', idempotency_key: ID, source_bin: 7, destination_bin: 8 };
const relocationAnswer = (inKey = `address-in:${ID}`) => ({
  outbound: movement({ kind: 'transfer_out', bin: 7, qty: '2', reference: 'r', idempotency_key: `address-out:${ID}`, order: null, supplier_ref: null }),
  inbound: movement({ id: 11, kind: 'transfer_in', bin: 8, qty: '2.0', reference: 'r', idempotency_key: inKey, order: null, supplier_ref: null }),
});
const transfer = { organization: 1, source: 2, destination: 5, source_bin: 7, destination_bin: null, item: 3, qty: '4', reference: 't', idempotency_key: ID };
const transferAnswer = (over: Record<string, unknown> = {}) => ({ id: 3, ...transfer, qty: '4.000', outbound: 20, status: 'received', inbound: 21, ...over });
const count = { organization: 1, warehouse: 2, bin: null, item: 3, counted_qty: '5', reason: 'пересчёт', idempotency_key: ID };
const countAnswer = (over: Record<string, unknown> = {}) => ({ id: 9, ...count, counted_qty: '5.000', book_qty: '6.000', movement: 30, ...over });

// The answers this module's service gives, against the journal's check of each mode.
describe('stock answers', () => {
  it.each([
    ['posting: exact copy with trimmed reference and 1.500 for 1.5', 'posting', posting, movement(), true],
    ['posting: another key', 'posting', posting, movement({ idempotency_key: OTHER }), false],
    ['posting: another bin', 'posting', posting, movement({ bin: 8 }), false],
    ['posting: another quantity', 'posting', posting, movement({ qty: '1.51' }), false],
    ['posting: link missing from the answer', 'posting', posting, (({ production_lot: _, ...rest }) => rest)(movement()), false],
    ['posting: link the body did not send', 'posting', posting, movement({ source_issue: 5 }), false],
    ['posting: another supplier', 'posting', posting, movement({ supplier_ref: '13' }), false],
    ['relocation: both movements keyed by this intent', 'relocation', relocation, relocationAnswer(), true],
    ['relocation: inbound keyed by another intent', 'relocation', relocation, relocationAnswer(`address-in:${OTHER}`), false],
    ['transfer: received with its inbound', 'transfer', transfer, transferAnswer(), true],
    ['transfer: in transit without inbound', 'transfer', transfer, transferAnswer({ status: 'in_transit', inbound: null }), true],
    ['transfer: received without inbound', 'transfer', transfer, transferAnswer({ inbound: null }), false],
    ['transfer: in transit with an inbound', 'transfer', transfer, transferAnswer({ status: 'in_transit' }), false],
    ['inventory: with a movement', 'inventory', count, countAnswer(), true],
    ['inventory: no movement, book equals count', 'inventory', count, countAnswer({ movement: null, book_qty: '5.0' }), true],
    ['inventory: no movement, book differs', 'inventory', count, countAnswer({ movement: null }), false],
  ] as const)('%s', (_name, mode, body, answer, ok) => {
    expect(stockAnswerMatches(intent(mode, body), answer)).toBe(ok);
  });

  it('describes a stored transfer for the recovery card', () => {
    expect(stockIntentLines(intent('transfer', transfer))).toEqual([
      'Передача между складами · Склад №2 · Склад назначения №5 · Позиция №3 · Количество 4',
      'Основание: t',
    ]);
  });
});

describe('plant commands', () => {
  it('build bodies that carry the key where the receipt expects it, and targets that pass the stored-record check', () => {
    const create = createHoldCommand(1, { warehouse: 2, item: 3, qty: '1.5', reason: 'r', source: '' });
    expect(create.body(ID)).toEqual({ organization: 1, warehouse: 2, item: 3, qty: '1.5', reason: 'r', source: '', material_lot: null, idempotency_key: ID, command_id: ID });
    expect(refreshCommand(1).body(ID)).toEqual({ organization: 1, command_id: ID });
    const dispose = disposeHoldCommand({ id: 9, warehouse: 2, item: 3 }, { qty: '1', bin: null, reason: 'акт' });
    expect(dispose.body(ID)).toMatchObject({ kind: 'writeoff', bin: null, idempotency_key: ID, command_id: ID });
    expect([create.target, refreshCommand(1).target, dispose.target].every(validPlantTarget)).toBe(true);
    expect(validPlantTarget({ operation: 'create', warehouse: 2, item: 3, hold: 9 })).toBe(false);
    expect(validPlantTarget({ operation: 'refresh', warehouse: 2, item: null, hold: null })).toBe(false);
    expect(validPlantTarget({ operation: 'decide', warehouse: 2, item: 3, hold: 9, extra: 1 })).toBe(false);
  });
});
