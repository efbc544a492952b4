import { afterEach, describe, expect, it } from 'vitest';
import {
  HistoryError, TEXT, keyOf, newRecord, phasesOf, preparationRefusal, prunable, readHistory, validRecord, type CompositionRecord,
} from './composition';
import { COVERAGE_TEXT, coverage, CoverageError, type CoverageOrder } from './coverage';
import { orderSourceLabel, stepStatusOf } from './labels';
import { localToInstant, TIME_TEXT } from './localTime';
import { defaultPlan } from './planChoice';
import { manualOperations, MANUAL_TEXT } from './manualWorks';
import { commandHeld } from './heldCommands';
import { byProduct } from './stockCoverage';
import { routeChoices } from './components/RouteAssign';
import { filterOperations, placeOperations, plantPage, readPageQuery } from './views';
import type { Operation } from './api';

afterEach(() => window.localStorage.clear());

const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const record = (over: Partial<CompositionRecord> = {}, n = 1): CompositionRecord => {
  const base = newRecord({ actor: 7, organization: 1, plan: 10, before: [1, 2], chosen: [2, 3], mode: 'on_time', action: 'compute' }, uuid(n), `2026-12-14T10:${String(n).padStart(2, '0')}:00.000Z`);
  return { ...base, ...over };
};
const put = (r: CompositionRecord) => window.localStorage.setItem(keyOf(r.actor, r.organization, r.id), JSON.stringify(r));

describe('composition phases and stored records', () => {
  it.each([
    [[1, 2], [2, 3], 'compute', ['add', 'remove', 'compute']],
    [[1, 2], [1, 2], 'compute', ['compute']],
    [[1, 2], [1], 'save', ['remove']],
    [[], [], 'save', []],
  ] as const)('%j → %j (%s)', (before, chosen, action, phases) => {
    expect(phasesOf([...before], [...chosen], action)).toEqual(phases);
  });

  it.each([
    ['fresh', {}, true],
    ['in flight', { status: 'unknown', pending: 'add' }, true],
    ['second phase refused', { status: 'refused', acknowledged: ['add'], pending: 'remove', refusal: 409 }, true],
    ['all acknowledged', { status: 'acknowledged', acknowledged: ['add', 'remove', 'compute'] }, true],
    ['reviewed', { status: 'reviewed', acknowledged: ['add'], pending: 'remove', refusal: 409, terminal_before_review: 'refused' }, true],
    ['phases that do not follow from the lists', { phases: ['compute'] }, false],
    ['acknowledged not a prefix', { acknowledged: ['remove'] }, false],
    ['pending not the next phase', { status: 'unknown', pending: 'compute' }, false],
    ['refusal outside the seven', { status: 'refused', pending: 'add', refusal: 500 }, false],
    ['complete with a phase missing', { status: 'complete', acknowledged: ['add'] }, false],
    ['unknown member', { extra: 1 } as Partial<CompositionRecord>, false],
  ])('%s', (_name, over, ok) => {
    const r = record(over as Partial<CompositionRecord>);
    expect(validRecord(r, keyOf(7, 1, r.id))).toBe(ok);
  });

  it('a record under another key is not trusted', () => {
    const r = record();
    expect(validRecord(r, keyOf(8, 1, r.id))).toBe(false);
  });
});

describe('history', () => {
  it('reads records in creation order and refuses a damaged or oversized history', () => {
    put(record({}, 2));
    put(record({ plan: 11 }, 1));
    expect(readHistory(7, 1).map((e) => e.record.plan)).toEqual([11, 10]);
    window.localStorage.setItem(keyOf(7, 1, uuid(3)), '{');
    expect(() => readHistory(7, 1)).toThrow(TEXT.unreadable);
    window.localStorage.setItem(keyOf(7, 1, uuid(3)), JSON.stringify({ ...record({}, 3), phases: [] }));
    expect(() => readHistory(7, 1)).toThrow(TEXT.invalid);
    window.localStorage.removeItem(keyOf(7, 1, uuid(3)));
    for (let i = 0; i < 5001; i += 1) window.localStorage.setItem(`other:${i}`, '1');
    expect(() => readHistory(7, 1)).toThrow(new HistoryError(TEXT.tooManyKeys));
  });

  it('blocks only the plan with an unfinished change, and a seventeenth unfinished change anywhere', () => {
    const open = (n: number) => Array.from({ length: n }, (_, i) => record({ plan: 100 + i, status: 'unknown', pending: 'add' }, i + 1)).forEach(put);
    open(1);
    expect(preparationRefusal(readHistory(7, 1), 100)).toBe(TEXT.planBusy);
    expect(preparationRefusal(readHistory(7, 1), 101)).toBeNull();
    window.localStorage.clear();
    open(15);
    expect(preparationRefusal(readHistory(7, 1), 999)).toBeNull();
    window.localStorage.clear();
    open(16);
    expect(preparationRefusal(readHistory(7, 1), 999)).toBe(TEXT.tooManyUnfinished);
  });

  it('pruning keeps the newest eight finished records and never an unfinished one', () => {
    for (let i = 1; i <= 10; i += 1) put(record({ plan: i, status: 'complete', acknowledged: ['add', 'remove', 'compute'] }, i));
    put(record({ plan: 50, status: 'unknown', pending: 'add' }, 11));
    expect(prunable(readHistory(7, 1)).map((e) => e.record.plan)).toEqual([1, 2]);
  });
});

describe('local time to instant', () => {
  it.each([
    ['2026-03-29T02:30', 'Europe/Berlin', { ok: false, error: TIME_TEXT.missing }],
    ['2026-03-29T03:30', 'Europe/Berlin', { ok: true, iso: '2026-03-29T01:30:00.000Z' }],
    ['2026-12-14T09:00', 'Asia/Yekaterinburg', { ok: true, iso: '2026-12-14T04:00:00.000Z' }],
    ['2026-12-14 09:00', 'UTC', { ok: false, error: TIME_TEXT.required }],
    ['2026-02-30T09:00', 'UTC', { ok: false, error: TIME_TEXT.invalid }],
  ])('%s in %s', (text, zone, result) => {
    expect(localToInstant(text, zone)).toEqual(result);
  });

  it('a repeated hour when clocks go back resolves to one of its two instants', () => {
    const r = localToInstant('2026-10-25T02:30', 'Europe/Berlin');
    expect(r.ok && ['2026-10-25T00:30:00.000Z', '2026-10-25T01:30:00.000Z'].includes(r.iso)).toBe(true);
  });
});

describe('materials coverage', () => {
  const order = (id: number, net: string, over: Partial<CoverageOrder> = {}): CoverageOrder => ({
    id, status: 'planned', qty: '2', firstStart: `2026-12-1${id}T08:00:00.000Z`,
    material_requirements: [{ material: 5, material_code: 'KR45', material_name: 'Круг 45', unit: 'кг', net_qty: net }], ...over,
  });
  const row = { product: 5, unit: 'кг', item_ids: [50], physical_qty: '10', available_qty: '2.5', usable_physical_qty: '10', reserved_qty: '7.5' };

  it("counts the plan's own reserve once and adds exactly", () => {
    const [line] = coverage([order(1, '0.1'), order(2, '0.2'), order(3, '99', { status: 'done' })], [row], [{ order: 1, item: 50, qty: '1.001' }]);
    expect(line).toMatchObject({ need: '0.3', ownReserve: '1.001', shortage: COVERAGE_TEXT.enough, neededBy: '2026-12-11T08:00:00.000Z' });
    const [short] = coverage([order(1, '4.2')], [row], [{ order: 1, item: 50, qty: '1' }]);
    expect(short.shortage).toBe('0.7 кг · проверить поставку к запуску');
    expect(coverage([order(1, '1')], [], [])[0].shortage).toBe(COVERAGE_TEXT.noRow);
  });

  it('a quantity with four decimals fails the whole table', () => {
    expect(() => coverage([order(1, '0.1'), order(2, '0.0001')], [row], [])).toThrow(CoverageError);
    expect(() => coverage([order(1, '1')], [{ ...row, available_qty: '1e3' }], [])).toThrow(COVERAGE_TEXT.badQuantity);
  });

  it('stock rows are found by the product their stock items stand for, one product and unit added up', () => {
    const stock = (ids: number[], physical: string, unit = 'кг') =>
      ({ unit, item_ids: ids, physical_qty: physical, available_qty: physical, usable_physical_qty: physical, reserved_qty: '0' });
    const rows = byProduct(
      [stock([50], '1.5'), stock([51], '2.25'), stock([52], '9', 'м'), stock([53], '4'), stock([50, 54], '1')],
      [{ id: 50, product: 5 }, { id: 51, product: 5 }, { id: 52, product: 5 }, { id: 53, product: null }, { id: 54, product: 6 }],
    );
    expect(rows.map((r) => [r.product, r.unit, r.item_ids, r.physical_qty])).toEqual([[5, 'кг', [50, 51], '3.75'], [5, 'м', [52], '9']]);
    const [line] = coverage([order(1, '4')], rows, []);
    expect(line).toMatchObject({ physical: '3.75', shortage: '0.25 кг · проверить поставку к запуску' });
  });
});

describe('plan choice and labels', () => {
  const pub = (n: number, at: string) => ({ number: n, published_at: at, status: 'published' });
  it.each([
    ['latest publication', [{ id: 1, published_revision: pub(1, '2026-12-01T00:00:00Z') }, { id: 2, published_revision: pub(3, '2026-12-02T00:00:00Z') }], 2],
    ['same time: smaller id', [{ id: 4, published_revision: pub(1, '2026-12-02T00:00:00Z') }, { id: 3, published_revision: pub(1, '2026-12-02T00:00:00Z') }], 3],
    ['nothing validly published: smallest id', [{ id: 9, published_revision: pub(0, '2026-12-02T00:00:00Z') }, { id: 5, published_revision: null }], 5],
  ])('%s', (_name, plans, id) => {
    expect(defaultPlan(plans)?.id).toBe(id);
  });

  it.each([
    [{ notes: 'QOR_PLAN_GROUP_V1\n{"id":"g","title":"Валы","line":1,"total":2,"source":"planning-page"}', customer_name: null }, 'Группа «Валы» · строка 1/2'],
    [{ notes: 'QOR_PLAN_GROUP_V1\n{"id":"g","title":"Валы"}', customer_name: 'АО' }, 'Источник: QOR_PLAN_GROUP_V1\n{"id":"g","title":"Валы"}'],
    [{ notes: '', customer_name: 'АО «Волгаэнерго»' }, 'Источник: АО «Волгаэнерго»'],
    [{ notes: null, customer_name: null }, 'Источник: производственный заказ'],
  ])('source label %#', (o, label) => {
    expect(orderSourceLabel(o)).toBe(label);
  });

  it('a scenario order is offered the published routes of its product kept by its plant or the organisation', () => {
    const card = (id: number, product: number, status: string, site?: number | null) => ({ id, product, code: `К-${id}`, version: 1, status, site });
    const cards = [card(1, 5, 'published', null), card(2, 5, 'published', 1), card(3, 5, 'published', 2), card(4, 5, 'draft', 1), card(5, 6, 'published'), card(6, 5, 'published')];
    expect(routeChoices(cards, { product: 5, site: 1 }).map((c) => c.id)).toEqual([1, 2, 6]);
  });

  it('a step status counts only for exactly one matching step', () => {
    const step = (id: number, status: string, src: number | null) => ({ id, status, snapshot: { source_step_id: src, source_element_id: null } });
    const op = { source_step: 4, source_element: null };
    expect(stepStatusOf([step(1, 'queue', 4), step(2, 'done', 5)], op)).toBe('queue');
    expect(stepStatusOf([step(1, 'queue', 4), step(2, 'done', 4)], op)).toBe('unknown');
  });
});

describe('one-off works as pseudo-operations', () => {
  it('keeps valid manual works only and refuses an answer of another plan', () => {
    const rows = [
      { kind: 'manual_work', id: 4, start: '2026-12-15T06:00:00Z', end: '2026-12-15T08:30:00Z', name: 'Переналадка' },
      { kind: 'manual_work', id: 0, start: '2026-12-15T06:00:00Z', end: '2026-12-15T07:00:00Z' },
      { kind: 'manual_work', id: 5, start: 'вчера', end: '2026-12-15T07:00:00Z' },
      { kind: 'event', id: 6, start: '2026-12-15T06:00:00Z', end: '2026-12-15T07:00:00Z' },
    ];
    expect(manualOperations({ plan: 3, rows }, 3)).toEqual([expect.objectContaining({
      id: -4, op_key: 'manual:4', cluster_key: 'manual:4', order_number: 'Вне заказа', operation_kind: 'manual_work', machine_min: '150', changeover_min: '0',
    })]);
    expect(() => manualOperations({ plan: 2, rows }, 3)).toThrow(MANUAL_TEXT.otherPlan);
  });
});

describe('held one-off and plant workflow commands', () => {
  afterEach(() => window.sessionStorage.clear());
  it.each([
    ['qor:manual-work-command:7:1:10', true],
    ['qor:site-workflow:amendment:7:1:3', true],
    ['qor:plan-site-binding:v1:7:1:10', true],
    ['qor:manual-work-command:8:1:10', false],
    ['qor:manual-work-command:7:12:10', false],
    ['qor:plan-parameters:v1:7:1:3', false],
  ])('a record under %s holds commands of actor 7 in organisation 1: %s', (key, expected) => {
    window.sessionStorage.setItem(key, '{}');
    expect(commandHeld(7, 1)).toBe(expected);
  });
  it('counts storage that cannot be read as held', () => {
    const broken = { get length(): number { throw new Error('denied'); } } as unknown as Storage;
    expect(commandHeld(7, 1, broken)).toBe(true);
  });
});

describe('page query and calculation filters', () => {
  it.each([
    ['', { view: 'orders', operation: null, day: null, product: null, card: null }],
    ['view=people&operation=o:1:2&day=2026-12-15&product=4&card=9', { view: 'people', operation: 'o:1:2', day: '2026-12-15', product: 4, card: 9 }],
    ['view=gantt&day=2026-02-30&product=0&card=1.5', { view: 'orders', operation: null, day: null, product: null, card: null }],
    ['day=2026-2-03&product=-3&card=07', { view: 'orders', operation: null, day: null, product: null, card: null }],
  ])('reads %j', (text, expected) => {
    expect(readPageQuery(new URLSearchParams(text))).toEqual(expected);
  });

  const op = (id: number, work_center: number): Operation => ({
    id, op_key: `op:${id}`, order: id, order_number: `З-${id}`, product_code: '', name: '', qty: '1', segment_index: 0, segment_count: 1,
    is_critical: false, is_manual: false, equipment: null, equipment_code: null, work_center, early_start: '2026-12-15T06:00:00Z',
    early_finish: '2026-12-15T07:00:00Z', machine_min: '60', changeover_min: '0', required_equipment_kind: null, source_step: null, source_element: null,
  });
  const centres = [
    { id: 1, site: 1, workshop_name: 'Механический', name: 'Токарный участок' },
    { id: 2, site: 2, workshop_name: 'Сборочный', name: 'Сборочный', kind: 'workshop' },
  ];
  const placed = placeOperations([op(1, 1), op(2, 2), op(3, 99)], centres, new Map([[1, 'Завод 1'], [2, 'Завод 2']]));

  it('places operations at their plant and keeps unknown ones under every plant filter', () => {
    expect(placed.map((o) => [o.site_name, o.work_center_name])).toEqual([
      ['Завод 1', 'Токарный участок'], ['Завод 2', 'Сборочный — цех целиком'], [undefined, undefined],
    ]);
    const status = (o: Operation) => (o.id === 1 ? 'in_progress' : 'queue');
    expect(filterOperations(placed, { site: 2, execution: 'all' }, status)).toEqual({ shown: [placed[1], placed[2]], unplaced: 1 });
    expect(filterOperations(placed, { site: null, execution: 'in_progress' }, status).shown).toEqual([placed[0]]);
    expect(filterOperations(placed, { site: 2, execution: 'in_progress' }, status).shown).toEqual([]);
  });

  it('pages plants eight at a time over the search', () => {
    const plants = Array.from({ length: 19 }, (_, i) => ({ name: `Завод ${i + 1}` }));
    expect(plantPage(plants, '', 2)).toMatchObject({ page: 2, pages: 3, rows: [{ name: 'Завод 17' }, { name: 'Завод 18' }, { name: 'Завод 19' }] });
    expect(plantPage(plants, 'завод 1', 5)).toMatchObject({ page: 1, pages: 2, rows: [{ name: 'Завод 17' }, { name: 'Завод 18' }, { name: 'Завод 19' }] });
  });
});
