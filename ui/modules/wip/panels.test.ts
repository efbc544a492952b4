import { describe, expect, it } from 'vitest';
import type { AndonSignal, Buffer, WipLot } from './api';
import { ageBars, bufferLine, PANEL_TEXT, signalTiming } from './panels';

const lot = (id: number, age_hours: unknown): WipLot => ({ id, order_number: `З-${id}`, location_name: 'T01', qty: '1', label_code: `L${id}`, age_hours: age_hours as number });
const buffer = (occupied: string, cap: number | null, free: string | null = null): Buffer => ({ work_center: 1, code: 'T01', name: 'Токарный', occupied, free, cap, rows: [] });

describe('age panel', () => {
  it('keeps only finite non-negative ages, oldest first, relative to the oldest but never to less than an hour', () => {
    const { bars, badAges } = ageBars([lot(1, 2), lot(2, null), lot(3, 8), lot(4, -1), lot(5, Number.NaN), lot(6, 'x'), lot(7, 0)]);
    expect(bars.map((b) => [b.lot.id, b.share])).toEqual([[3, 1], [1, 0.25], [7, 0]]);
    expect(badAges).toBe(true);
    expect(ageBars([lot(1, 0.25)]).bars[0]!.share).toBe(0.25);
    expect(ageBars([lot(1, 0.25)]).badAges).toBe(false);
  });
});

describe('buffer panel', () => {
  it.each([
    ['no cap', buffer('2.500', null), '2,5 занято · — свободно · предел неизвестен', null],
    ['zero cap', buffer('2.500', 0), '2,5 занято · — свободно · предел неизвестен', null],
    ['empty occupied', buffer('', 10, '10.000'), '— занято · 10 свободно · предел 10', null],
    ['negative occupied', buffer('-1', 10, '10.000'), '-1 занято · 10 свободно · предел 10', null],
    ['within', buffer('18.000', 40, '22.000'), '18 занято · 22 свободно · предел 40', { share: 0.45, over: false, excess: null }],
    ['over', buffer('16.100', 12, '0.000'), '16,1 занято · 0 свободно · предел 12', { share: 1, over: true, excess: 'Превышение: 4,1 единиц ёмкости API' }],
    ['over by a fraction of a fraction', buffer('0.3', 0.1, '0'), '0,3 занято · 0 свободно · предел 0,1', { share: 1, over: true, excess: 'Превышение: 0,2 единиц ёмкости API' }],
  ])('%s', (_name, b, text, bar) => {
    const line = bufferLine(b);
    expect(line.text).toBe(text);
    expect(line.bar).toEqual(bar);
  });

  it('explains a missing share', () => {
    expect(PANEL_TEXT.unknownShare).toBe('Доля занятости неизвестна: нет подтверждённого положительного предела.');
  });
});

describe('signal timing', () => {
  const signal = (created_at: string, escalated: boolean): AndonSignal => ({ id: 1, title: 'x', status: 'open', escalate_after_min: 30, escalated, created_at });
  const now = Date.parse('2026-12-14T10:00:00Z');
  it.each([
    [signal('2026-12-14T09:28:30Z', true), '31 мин с создания · порог 30 мин · эскалирован'],
    [signal('2026-12-14T09:59:59.500Z', false), '0 мин с создания · порог 30 мин · эскалация не подтверждена'],
    [signal('вчера', false), 'Время создания неизвестно · порог 30 мин · эскалация не подтверждена'],
  ])('%#', (s, text) => expect(signalTiming(s, now)).toBe(text));
});
