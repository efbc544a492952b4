import { describe, expect, it } from 'vitest';
import { localToUtc, placeWork, type WorkCalendar } from './calendar.ts';
import { schedule, type EngineCenter, type EngineInput, type EngineMachine, type EngineOrder } from './engine.ts';

const cal = (over: Partial<WorkCalendar> = {}): WorkCalendar =>
  ({ timezone: 'UTC', weekdays: '12345', startMin: 8 * 60, endMin: 17 * 60, exceptions: new Map(), ...over });
const at = (text: string) => Date.parse(text);

describe('working time', () => {
  it.each([
    // Monday 2026-12-14: 10 hours from 15:00 run 2 h today and 8 h on Tuesday.
    ['spills over night', cal(), '2026-12-14T15:00:00Z', 600, [['2026-12-14T15:00:00Z', '2026-12-14T17:00:00Z'], ['2026-12-15T08:00:00Z', '2026-12-15T16:00:00Z']]],
    ['skips the weekend', cal(), '2026-12-18T16:00:00Z', 120, [['2026-12-18T16:00:00Z', '2026-12-18T17:00:00Z'], ['2026-12-21T08:00:00Z', '2026-12-21T09:00:00Z']]],
    ['a holiday exception', cal({ exceptions: new Map([['2026-12-15', false]]) }), '2026-12-14T17:00:00Z', 60, [['2026-12-16T08:00:00Z', '2026-12-16T09:00:00Z']]],
    ['the plant zone', cal({ timezone: 'Asia/Yekaterinburg' }), '2026-12-14T00:00:00Z', 60, [['2026-12-14T03:00:00Z', '2026-12-14T04:00:00Z']]],
  ])('%s', (_name, calendar, from, minutes, segments) => {
    expect(placeWork(calendar, at(from), minutes * 60_000)).toEqual(segments.map(([s, e]) => [at(s), at(e)]));
  });

  it('a calendar without working days gives no place', () => {
    expect(placeWork(cal({ weekdays: '' }), at('2026-12-14T00:00:00Z'), 60_000)).toBeNull();
  });

  it('local wall-clock times around a clock change', () => {
    expect(new Date(localToUtc(2026, 3, 29, 8 * 60, 'Europe/Berlin')).toISOString()).toBe('2026-03-29T06:00:00.000Z');
    expect(new Date(localToUtc(2026, 3, 28, 8 * 60, 'Europe/Berlin')).toISOString()).toBe('2026-03-28T07:00:00.000Z');
  });
});

const centers = new Map<number, EngineCenter>([
  [1, { id: 1, code: 'T', name: 'Токарный', kind: 'turning', workshopId: 1, siteId: 1 }],
  [2, { id: 2, code: 'A', name: 'Сборка', kind: 'assembly', workshopId: 1, siteId: 1 }],
]);
const machine = (id: number, status = 'idle', center = 1, kind = 'turning'): EngineMachine =>
  ({ id, code: `M${id}`, name: `Станок ${id}`, kind, workCenterId: center, status, isActive: true });
const order = (id: number, product: string, steps: [number, number, string, string][], over: Partial<EngineOrder> = {}): EngineOrder => ({
  id, number: `З-${id}`, productCode: product, productName: product, qty: '2', due: null, priority: 100, urgency: 100, children: [],
  steps: steps.map(([sid, center, setup, unit]) => ({ id: sid, status: 'queue', name: `оп ${sid}`, workCenterId: center, sourceStep: sid, sourceElement: null, setup, unit })),
  ...over,
});
const input = (over: Partial<EngineInput>): EngineInput => ({
  mode: 'on_time', startMs: at('2026-12-14T08:00:00Z'), horizonEndMs: at('2027-01-31T00:00:00Z'), orders: [], centers,
  machines: [machine(1)], calendarOf: () => cal(), pins: new Map(), overrides: new Map(), ...over,
});
const first = (calc: ReturnType<typeof schedule>, step: number) => calc.operations.find((o) => o.id === step && o.segment_index === 0)!;

describe('forward scheduling', () => {
  it('makes sub-assemblies first and starts the parent after them, on the critical path', () => {
    const calc = schedule(input({
      machines: [machine(1), machine(2, 'idle', 2, 'assembly')],
      orders: [order(1, 'PARENT', [[11, 2, '0', '30']], { children: [2] }), order(2, 'PART', [[21, 1, '15', '22.5']])],
    }));
    const part = first(calc, 21);
    expect([part.early_start, part.machine_min, part.changeover_min]).toEqual(['2026-12-14T08:00:00.000Z', '45', '15']);
    expect(first(calc, 11).early_start).toBe('2026-12-14T09:00:00.000Z');
    expect(calc.operations.every((o) => o.is_critical)).toBe(true);
    expect(calc.bom_tree.map((n) => [n.product_code, n.parent])).toEqual([['PART', 'PARENT'], ['PARENT', null]]);
  });

  it('never uses a machine under maintenance and refuses a plan without a usable one', () => {
    const ok = schedule(input({ machines: [machine(1, 'repair'), machine(2)], orders: [order(1, 'X', [[11, 1, '0', '10']])] }));
    expect(first(ok, 11).equipment).toBe(2);
    const none = schedule(input({ machines: [machine(1, 'down'), machine(2, 'pm')], orders: [order(1, 'X', [[11, 1, '0', '10']])] }));
    expect(none.warnings).toEqual([expect.objectContaining({ blocking: true })]);
  });

  it('spreads work over parallel machines and honours a chosen machine', () => {
    const orders = [order(1, 'X', [[11, 1, '0', '60']]), order(2, 'Y', [[21, 1, '0', '60']])];
    const free = schedule(input({ machines: [machine(1), machine(2)], orders }));
    expect([first(free, 11).equipment, first(free, 21).equipment]).toEqual([1, 2]);
    const forced = schedule(input({ machines: [machine(1), machine(2)], orders, overrides: new Map([[21, 1]]) }));
    expect(first(forced, 21)).toMatchObject({ equipment: 1, early_start: '2026-12-14T10:00:00.000Z' });
  });

  it('a pin delays a start; a pin before the step can begin is a blocking warning', () => {
    const orders = [order(1, 'X', [[11, 1, '0', '60'], [12, 1, '0', '60']])];
    const later = schedule(input({ orders, pins: new Map([[12, { startMs: at('2026-12-15T09:00:00Z'), note: '' }]]) }));
    expect(first(later, 12)).toMatchObject({ early_start: '2026-12-15T09:00:00.000Z', is_manual: true });
    expect(later.warnings).toEqual([]);
    const early = schedule(input({ orders, pins: new Map([[12, { startMs: at('2026-12-14T08:30:00Z'), note: '' }]]) }));
    expect(first(early, 12).early_start).toBe('2026-12-14T10:00:00.000Z');
    expect(early.warnings).toEqual([expect.objectContaining({ blocking: true })]);
  });

  it.each([
    // An hour of round-the-clock work: in Moscow it ends at 01:30 of the next local day (still the due day in UTC),
    // in New York at 23:30 of the due day (already the next day in UTC).
    ['Europe/Moscow', '2026-12-14T21:30:00Z', true],
    ['America/New_York', '2026-12-15T03:30:00Z', false],
  ])('a finish after the due date is judged by the local day of %s', (timezone, start, late) => {
    const calc = schedule(input({
      startMs: at(start), calendarOf: () => cal({ timezone, weekdays: '1234567', startMin: 0, endMin: 1440 }),
      orders: [order(1, 'X', [[11, 1, '0', '30']], { due: '2026-12-14' })],
    }));
    expect(calc.warnings.some((w) => w.message.includes('позже желаемого срока'))).toBe(late);
  });

  it('grouping changeovers saves setups against due-date order; both are deterministic', () => {
    const orders = [
      order(1, 'A', [[11, 1, '30', '5']], { due: '2026-12-15' }), order(2, 'B', [[21, 1, '30', '5']], { due: '2026-12-16' }),
      order(3, 'A', [[31, 1, '30', '5']], { due: '2026-12-17' }),
    ];
    const setups = (mode: 'on_time' | 'min_changeovers') =>
      schedule(input({ mode, orders })).operations.map((o) => [o.order, o.changeover_min]);
    expect(setups('on_time')).toEqual([[1, '30'], [2, '30'], [3, '30']]);
    expect(setups('min_changeovers')).toEqual([[1, '30'], [3, '0'], [2, '30']]);
    expect(schedule(input({ orders }))).toEqual(schedule(input({ orders: [...orders].reverse() })));
  });
});
