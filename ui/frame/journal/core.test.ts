import { describe, expect, it } from 'vitest';
import { bodyDigest, canonicalBytes, canonicalJson, sha256Hex } from './canonical';
import { counterValue, machineQuantity, sameInstant, sameStockQuantity, sameText, sameThousandths } from './exact';
import { isCommandKey, isV4CommandKey, newCommandKey } from './keys';
import { receiptMismatch, type ReceiptExpectation } from './receipt';
import { compareAndDelete, compareAndWrite } from './storage';

describe('canonical JSON and digest', () => {
  it.each([
    [{ b: 1, a: 'ё' }, '{"a":"\\u0451","b":1}'],
    [[0.1, 1e21, -0, 1.5e-7, 100], '[0.1,1e+21,0,1.5e-7,100]'],
    [{ 'B': null, a: [true, false, {}], 'é': '😀\u007f~' }, '{"B":null,"a":[true,false,{}],"\\u00e9":"\\ud83d\\ude00\\u007f~"}'],
    ['line\nquote"', '"line\\nquote\\""'],
  ])('%j', (value, text) => {
    expect(canonicalJson(value)).toBe(text);
    expect(new TextDecoder().decode(canonicalBytes(value))).toBe(text);
  });

  it.each([[{ a: undefined }], [[1, undefined]], [{ a: { b: undefined } }], [[1, , 3]], [{ n: Number.NaN }]])(
    'refuses %j with "command_json"',
    (value) => {
      expect(() => canonicalJson(value)).toThrow('command_json');
    },
  );

  it('digests UTF-8 bytes, independent of member order', async () => {
    expect(await sha256Hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    const a = await bodyDigest({ x: 1, y: { b: [1, 2], a: 'ё' } });
    expect(a).toBe(await bodyDigest({ y: { a: 'ё', b: [1, 2] }, x: 1 }));
    expect(a).not.toBe(await bodyDigest({ x: 1, y: { a: 'ё', b: [2, 1] } }));
    expect(a).toBe(await sha256Hex(canonicalJson({ x: 1, y: { b: [1, 2], a: 'ё' } })));
  });
});

describe('command keys', () => {
  it('are lower-case version-4 UUIDs; other forms are told apart', () => {
    const key = newCommandKey();
    expect(isV4CommandKey(key)).toBe(true);
    expect(isCommandKey(key.toUpperCase())).toBe(false);
    expect(isCommandKey('12345678-1234-1234-1234-123456789abc')).toBe(true);
    expect(isV4CommandKey('12345678-1234-1234-1234-123456789abc')).toBe(false);
  });
});

describe('compare-and-write', () => {
  it('refuses when another writer changed the entry since it was read', () => {
    const store = window.sessionStorage;
    expect(compareAndWrite(store, 'k', null, 'mine')).toBe(true);
    // Another tab writes after our read of "mine".
    store.setItem('k', 'theirs');
    expect(compareAndWrite(store, 'k', 'mine', 'next')).toBe(false);
    expect(store.getItem('k')).toBe('theirs');
    expect(compareAndDelete(store, 'k', 'mine')).toBe(false);
    expect(compareAndDelete(store, 'k', 'theirs')).toBe(true);
    expect(store.getItem('k')).toBeNull();
  });

  it('reports a write or removal that a read-back does not find', () => {
    const entries = new Map<string, string>();
    const forgetful = {
      getItem: (k: string) => entries.get(k) ?? null,
      setItem: () => undefined,
      removeItem: () => undefined,
    } as unknown as Storage;
    expect(compareAndWrite(forgetful, 'k', null, 'x')).toBe(false);
    entries.set('k', 'x');
    expect(compareAndDelete(forgetful, 'k', 'x')).toBe(false);
    const full = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } } as unknown as Storage;
    expect(compareAndWrite(full, 'k', null, 'x')).toBe(false);
  });
});

describe('exact comparison', () => {
  it.each([
    [sameStockQuantity, '1.50', '1.5', true],
    [sameStockQuantity, '0001.5e0', '15E-1', true],
    [sameStockQuantity, '+2', '2.000', true],
    [sameStockQuantity, '1.4999999999999999', '1.5', false],
    [sameStockQuantity, 1.5, '1.5', false], // a binary float is never trusted
    [sameStockQuantity, 2, '2.0', true],
    [sameStockQuantity, '-1', '-1', false],
    [sameStockQuantity, '1e1001', '1e1001', false],
    [sameStockQuantity, '1'.repeat(129), '1'.repeat(129), false],
    [sameThousandths, '1.5', '1.500', true],
    [sameThousandths, '1.5001', '1.5', false],
    [sameThousandths, '12345678901234567890123.001', '12345678901234567890123.0010', false],
    [sameThousandths, '12345678901234567890123.001', '12345678901234567890123.001', true],
    [sameText, ' \u00a0Накладная 5\u3000\n', 'Накладная 5', true],
    [sameText, 'Накладная  5', 'Накладная 5', false],
    [sameInstant, '2026-03-01T10:00:00+03:00', '2026-03-01T07:00:00.000Z', true],
    [sameInstant, '2026-03-01T10:00:00Z', '2026-03-01T10:00:01Z', false],
  ])('%o(%j, %j) is %s', (fn, a, b, same) => {
    expect((fn as (x: unknown, y: unknown) => boolean)(a, b)).toBe(same);
  });

  it.each([
    [machineQuantity, '007.5', '7.500'],
    [machineQuantity, '123456789012', null],
    [machineQuantity, '1.2345', null],
    [counterValue, '10', '10.00'],
    [counterValue, '1.234', null],
  ])('fixed form %#', (fn, text, form) => {
    expect(fn(text)).toBe(form);
  });
});

describe('receipt check', () => {
  const want: ReceiptExpectation = {
    action: 'site_material_command',
    commandId: '0f8fad5b-d9cb-469f-a165-70867728950e',
    actor: 7,
    organization: 1,
    site: 2,
    targetId: 11,
    target: { operation: 'decide', warehouse: 3, item: 4, hold: 11 },
    bodyHash: 'a'.repeat(64),
  };
  const good = {
    state: 'committed', applied: true, code: null, reason: null, action: 'site_material_command',
    command_id: want.commandId, actor_id: 7, organization_id: 1, site_id: 2, target_id: 11,
    target: { operation: 'decide', warehouse: 3, item: 4, hold: 11 }, body_hash: 'a'.repeat(64), result: { id: 11 },
  };

  it('accepts the matching receipt, committed or rejected', () => {
    expect(receiptMismatch(good, want)).toBeNull();
    const rejected = { ...good, state: 'rejected', applied: false, code: 'site_material_command_validation_rejected', reason: 'stale_revision', result: null };
    expect(receiptMismatch(rejected, want)).toBeNull();
  });

  it.each([
    ['state', { state: 'done' }],
    ['applied', { applied: false }],
    ['code', { code: 'other_validation_rejected' }],
    ['action', { action: 'tech_card_version' }],
    ['command_id', { command_id: '1f8fad5b-d9cb-469f-a165-70867728950e' }],
    ['actor_id', { actor_id: 8 }],
    ['organization_id', { organization_id: '1' }],
    ['site_id', { site_id: null }],
    ['target_id', { target_id: 12 }],
    ['target.hold', { target: { operation: 'decide', warehouse: 3, item: 4, hold: 12 } }],
    ['target.extra', { target: { ...good.target, extra: 1 } }],
    ['body_hash', { body_hash: 'b'.repeat(64) }],
    ['result', { result: null }],
  ])('names the disagreeing member %s', (member, change) => {
    expect(receiptMismatch({ ...good, ...change }, want)).toBe(member);
  });

  it('flags a rejected receipt without the validation code', () => {
    expect(receiptMismatch({ ...good, state: 'rejected', applied: false, result: null }, want)).toBe('code');
  });
});
