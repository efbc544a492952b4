import { describe, expect, it } from 'vitest';
import { sameQuantity, sameText, stockAnswerMatches, stockIntentLines } from './commands';

const ID = '0b6f2c1e-4d5a-4c3b-9a8f-1e2d3c4b5a69';
const OTHER = '7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';

const posting = { organization: 1, warehouse: 2, item: 3, qty: '1.5', reference: 'УПД 1', idempotency_key: ID, kind: 'receipt', bin: 7, supplier_ref: null, order: 4 };
const movement = (over: Record<string, unknown> = {}) => ({
  id: 10, organization: 1, warehouse: 2, item: 3, bin: 7, kind: 'receipt', qty: '1.500', reference: ' УПД 1\u00a0', idempotency_key: ID,
  order: 4, production_lot: null, source_issue: null, supplier_ref: null, ...over,
});
const relocation = { organization: 1, warehouse: 2, item: 3, qty: '2', reference: 'r', idempotency_key: ID, source_bin: 7, destination_bin: 8 };
const relocationAnswer = (inKey = `address-in:${ID}`) => ({
  outbound: movement({ kind: 'transfer_out', bin: 7, qty: '2', reference: 'r', idempotency_key: `address-out:${ID}`, order: null }),
  inbound: movement({ id: 11, kind: 'transfer_in', bin: 8, qty: '2.0', reference: 'r', idempotency_key: inKey, order: null }),
});
const transfer = { organization: 1, source: 2, destination: 5, source_bin: 7, destination_bin: null, item: 3, qty: '4', reference: 't', idempotency_key: ID };
const transferAnswer = (over: Record<string, unknown> = {}) => ({ id: 3, ...transfer, qty: '4.000', outbound: 20, status: 'received', inbound: 21, ...over });
const count = { organization: 1, warehouse: 2, bin: null, item: 3, counted_qty: '5', reason: 'пересчёт', idempotency_key: ID };
const countAnswer = (over: Record<string, unknown> = {}) => ({ id: 9, ...count, counted_qty: '5.000', book_qty: '6.000', movement: 30, ...over });

describe('stock answers', () => {
  it.each([
    ['posting: exact copy with trimmed reference and 1.500 for 1.5', 'posting', posting, movement(), true],
    ['posting: another key', 'posting', posting, movement({ idempotency_key: OTHER }), false],
    ['posting: another bin', 'posting', posting, movement({ bin: 8 }), false],
    ['posting: another quantity', 'posting', posting, movement({ qty: '1.51' }), false],
    ['posting: link missing from the answer', 'posting', posting, (({ production_lot: _, ...rest }) => rest)(movement()), false],
    ['posting: link the body did not send', 'posting', posting, movement({ source_issue: 5 }), false],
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
    expect(stockAnswerMatches(mode, ID, body, answer)).toBe(ok);
  });

  it('compares quantities as exact decimals and refuses what is not a non-negative stock quantity', () => {
    expect(['1.50', '1.5', '001.500', '15e-1', '0.15E1'].every((q) => sameQuantity(q, '1.5'))).toBe(true);
    expect(sameQuantity('0.1000000000000000055511151231257827', '0.1')).toBe(false);
    expect(sameQuantity('-1', '-1')).toBe(false);
    expect(sameQuantity('1e1001', '1e1001')).toBe(false);
    expect(sameQuantity('1'.repeat(129), '1'.repeat(129))).toBe(false);
    expect(sameQuantity('.', '.')).toBe(false);
    expect(sameQuantity(1.5, '1.5')).toBe(false);
    expect(sameText('\u3000a b\u2028', 'a b')).toBe(true);
    expect(sameText('a  b', 'a b')).toBe(false);
  });

  it('describes a stored transfer for the recovery card', () => {
    expect(stockIntentLines('transfer', transfer)).toEqual([
      'Передача между складами · Склад №2 · Склад назначения №5 · Позиция №3 · Количество 4',
      'Основание: t',
    ]);
  });
});
