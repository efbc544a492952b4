import { describe, expect, it } from 'vitest';
import type { Operation } from './api';
import { readCachedList, writeCachedList } from './cache';
import { applyFilter, offeredDays } from './filter';
import { localInstant, validZone } from './zone';

const op = (id: number, at: string | null): Operation => ({
  id, order_number: 'З-1', title: 't', product_name: 'p', status: 'queue', work_center: null, planned_min: 1, actual_min: null,
  quantities: { good: '0', scrap: '0', in_work: '1' }, assigned_for_at: at, open_alarms: 0,
});

function memoryStorage(): Storage {
  const m = new Map<string, string>();
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) } as Storage;
}

describe('cached list', () => {
  it('is usable for eight hours and not a minute longer', () => {
    const storage = memoryStorage();
    const saved = Date.parse('2026-12-14T06:00:00Z');
    writeCachedList(5, 1, [op(1, null)], true, saved, storage);
    expect(readCachedList(5, 1, saved + 8 * 3_600_000, storage)?.items).toHaveLength(1);
    expect(readCachedList(5, 1, saved + 8 * 3_600_000 + 60_000, storage)).toBeNull();
    expect(readCachedList(5, 2, saved, storage)).toBeNull();
  });
});

describe('interval filter', () => {
  const zone = 'Europe/Moscow';
  const items = [op(1, '2026-12-14T05:00:00Z'), op(2, '2026-12-14T06:59:00Z'), op(3, '2026-12-14T07:00:00Z'), op(4, null), op(5, '2026-12-13T20:59:00Z')];

  it('offers the local days and keeps starts in [start, start + window) plus unplanned operations', () => {
    // 20:59Z on the 13th is 23:59 in Moscow: still the 13th there.
    expect(offeredDays(items, zone)).toEqual(['2026-12-13', '2026-12-14']);
    const kept = applyFilter(items, { date: '2026-12-14', startMin: 8 * 60, minutes: 120 }, zone).map((i) => i.id);
    expect(kept).toEqual([1, 2, 4]);
    expect(applyFilter(items, { date: '2026-12-13', startMin: 23 * 60, minutes: 60 }, zone).map((i) => i.id)).toEqual([4, 5]);
  });

  it('finds local instants across a clock change and refuses a zone that does not exist', () => {
    expect(new Date(localInstant('2026-03-29', 3 * 60 + 30, 'Europe/Berlin')).toISOString()).toBe('2026-03-29T01:30:00.000Z');
    expect(new Date(localInstant('2026-07-01', 8 * 60, 'Europe/Berlin')).toISOString()).toBe('2026-07-01T06:00:00.000Z');
    expect(validZone('Europe/Moscow')).toBe(true);
    expect(validZone('Mars/Olympus')).toBe(false);
    expect(validZone('')).toBe(false);
  });
});

describe('open machine actions', () => {
  it('block a fact of the same step only, and an unreadable record blocks every fact', async () => {
    const { machineRecordBlocks, MACHINE_TEXT } = await import('./machine');
    const m = new Map<string, string>();
    const storage = {
      get length() { return m.size; },
      key: (i: number) => [...m.keys()][i] ?? null,
      getItem: (k: string) => m.get(k) ?? null,
    } as Storage;
    m.set('qor-machine-intent:5:1:equipment:9', JSON.stringify({ version: 1, step: 40 }));
    m.set('qor-machine-intent:5:1:equipment:9:inactive:work:k', JSON.stringify({ version: 1, step: 41 }));
    m.set('qor-machine-intent:6:1:equipment:9', 'not json');
    expect(machineRecordBlocks(5, 1, 40, storage)).toBe(MACHINE_TEXT.open);
    expect(machineRecordBlocks(5, 1, 41, storage)).toBeNull();
    expect(machineRecordBlocks(6, 1, 41, storage)).toBe(MACHINE_TEXT.unreadable);
  });
});
