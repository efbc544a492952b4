import { afterEach, describe, expect, it } from 'vitest';
import { durableRecords, isFinalRefusal, LOCK_REFUSAL } from './durable';

interface Reading { version: 1; value: string; attempted: boolean }
const texts = { exists: 'exists', notStored: 'not stored', removalFailed: 'removal', damaged: 'damaged' };
const readings = (locked: boolean) =>
  durableRecords<Reading>({
    validate: (v): v is Reading => typeof v === 'object' && v !== null && (v as Reading).version === 1 && typeof (v as Reading).value === 'string',
    maxLength: 200,
    event: 'qor:counter-reading-intent',
    ...(locked ? { lockName: (k: string) => k, lockRefusal: LOCK_REFUSAL.counter } : {}),
    texts,
  });
const KEY = 'qor-counter-reading-intent:7:1:3';

afterEach(() => window.localStorage.clear());

describe('durable records', () => {
  it('creates once, changes only what was read, removes with a read-back', async () => {
    const store = readings(false);
    const first = await store.create(KEY, { version: 1, value: '10.5', attempted: false });
    await expect(store.create(KEY, { version: 1, value: '11', attempted: false })).rejects.toThrow('exists');
    const attempted = await store.replace(KEY, first, { version: 1, value: '10.5', attempted: true });
    await expect(store.replace(KEY, first, { version: 1, value: '99', attempted: true })).rejects.toThrow('not stored');
    await expect(store.remove(KEY, first)).rejects.toThrow('removal');
    await store.remove(KEY, attempted);
    expect(store.read(KEY)).toBeNull();
  });

  it('keeps a damaged or oversized record blocking its key', async () => {
    const store = readings(false);
    for (const text of ['{"version":2}', `{"version":1,"value":"${'9'.repeat(300)}"}`]) {
      window.localStorage.setItem(KEY, text);
      expect(() => store.read(KEY)).toThrow('damaged');
      await expect(store.create(KEY, { version: 1, value: '1', attempted: false })).rejects.toThrow('exists');
      expect(window.localStorage.getItem(KEY)).toBe(text);
    }
  });

  it('refuses to change anything without Web Locks when the member requires them', async () => {
    expect(navigator.locks).toBeUndefined();
    await expect(readings(true).create(KEY, { version: 1, value: '1', attempted: false })).rejects.toThrow(LOCK_REFUSAL.counter);
    expect(window.localStorage.getItem(KEY)).toBeNull();
  });

  it.each([
    [409, 1, true],
    [409, 2, false],
    [500, 1, false],
  ])('status %i on attempt %i is final: %s', (status, attempt, final) => {
    expect(isFinalRefusal(status, attempt, [400, 401, 403, 404, 409, 422])).toBe(final);
  });
});
