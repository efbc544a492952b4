import { describe, expect, it } from 'vitest';
import { ApiError } from '../../frame/api/client';
import { checkListed } from './screens/TrackingPage';
import { TRACKING_TEXT, checkTracking, trackingValid } from './tracking';
import { CENTRE_TEXT, centreError, reasonText } from './trackingTexts';

const entry = (id: number, over: Record<string, unknown> = {}) => ({
  step_id: id, sequence: id, name: `Шаг ${id}`, status: 'queue', started_at: null, finished_at: null,
  assignment: {
    basis: 'current_assignment_not_physical_location', site_id: 1, site_name: 'Завод №1', work_center_id: 3, work_center_name: 'Участок',
    equipment_id: null, equipment_name: null, employee_id: null, employee_name: null,
  },
  quantity_basis: 'recorded_step_quantity_facts',
  physical_location: { reason: 'requires_quantity_location_ledger', state: 'unknown' },
  recorded_quantities: { input: '24', good: '1.25', scrap: '0', in_work: '22.75', transferred: '0', available_to_transfer: '1.25', shortfall: '0' },
  ...over,
});
const requirement = (id: number, over: Record<string, unknown> = {}) => ({
  id, product_name: 'Круг 45', unit: 'кг', reason: 'bom', gross_qty: '12.5', issued_qty: '10', returned_qty: '0.5', net_qty: '3', execution: null, ...over,
});
const doc = (over: Record<string, unknown> = {}) => ({
  schema: 'order-tracking.v1', read_at: '2026-12-14T10:00:00.000Z',
  order: { id: 7, organization_id: 1, number: 'ЗП-1', product_name: 'Редуктор', unit: 'шт', status: 'in_progress', execution_detail: 'native', qty: '24', requirements_snapshot_at: null },
  hierarchy: { reason: 'no_order_occurrence_snapshot_or_execution_links', state: 'unavailable', nodes: [] },
  route: [entry(1), entry(2)],
  requirements: [requirement(1)],
  progress: {
    planned: { percent: null, reason: 'published_baseline_and_approved_weights_required' },
    actual: { percent: null, reason: 'assembly_progress_method_not_approved' },
    registered_final_operation_output: { qty: '1.25', step_id: 2, basis: 'good_plus_rework_events_not_QC_or_stock_receipt' },
  },
  ...over,
});
const base = doc();

describe('tracking document check', () => {
  it('accepts a whole, consistent document, for the organisation and for its plant', () => {
    expect(trackingValid(base, 7, 1, null)).toBe(true);
    expect(trackingValid(base, 7, 1, 1)).toBe(true);
    expect(trackingValid(doc({ route: Array.from({ length: 500 }, (_, i) => entry(i + 1)), progress: { ...base.progress, registered_final_operation_output: { ...base.progress.registered_final_operation_output, step_id: 500 } } }), 7, 1, null)).toBe(true);
  });

  it.each([
    ['501 route entries', doc({ route: Array.from({ length: 501 }, (_, i) => entry(i + 1)) }), null],
    ['501 requirements', doc({ requirements: Array.from({ length: 501 }, (_, i) => requirement(i + 1)) }), null],
    ['a wrong assignment basis', doc({ route: [entry(1), entry(2, { assignment: { ...entry(2).assignment, basis: 'physical_location' } })] }), null],
    ['a quantity with a comma', doc({ route: [entry(1, { recorded_quantities: { ...entry(1).recorded_quantities, good: '1,25' } }), entry(2)] }), null],
    ['a negative requirement', doc({ requirements: [requirement(1, { net_qty: '-3' })] }), null],
    ['a quantity as a number', doc({ order: { ...base.order, qty: 24 } }), null],
    ['another plant', base, 2],
    ['another order', doc({ order: { ...base.order, id: 8 } }), null],
    ['another organisation', doc({ order: { ...base.order, organization_id: 2 } }), null],
    ['another schema', doc({ schema: 'order-tracking.v2' }), null],
    ['repeated steps', doc({ route: [entry(1), entry(1)] }), null],
    ['a computed percent', doc({ progress: { ...base.progress, planned: { percent: 40, reason: 'x' } } }), null],
    ['final output of a step outside the route', doc({ progress: { ...base.progress, registered_final_operation_output: { ...base.progress.registered_final_operation_output, step_id: 9 } } }), null],
    ['final output of a legacy order', doc({ order: { ...base.order, execution_detail: 'legacy' } }), null],
    ['a hierarchy with nodes', doc({ hierarchy: { ...base.hierarchy, nodes: [{}] } }), null],
    ['an unreadable time', doc({ read_at: 'сегодня' }), null],
  ])('refuses %s whole', (_name, d, site) => {
    expect(() => checkTracking(d, 7, 1, site)).toThrow(TRACKING_TEXT.refused);
  });
});

describe('tracking centre texts', () => {
  it.each([
    [new ApiError('x', 403), false, false, 'Нет доступа к полному заказному представлению.'],
    [new ApiError('x', 403), false, true, 'Нет доступа к заказам выбранного завода.'],
    [new ApiError('x', 404), true, false, 'Заказное представление недоступно'],
    [new ApiError('x', 404), false, false, 'Не удалось загрузить данные.'],
    [new ApiError('x', 400), true, false, 'Сервер отклонил запрос представления.'],
    [new TypeError('fetch failed'), true, false, 'Не удалось загрузить данные.'],
    [new Error(TRACKING_TEXT.refused), true, false, TRACKING_TEXT.refused],
  ])('%s (card %s, plant %s)', (error, card, plant, text) => {
    expect(centreError(error, card, plant)).toContain(text);
  });

  it('names known reasons and admits unknown ones', () => {
    expect(reasonText('requires_quantity_location_ledger')).toBe('Нет количественного журнала физического местонахождения.');
    expect(reasonText('something_new')).toBe('Причина не распознана этой версией клиента. Показатель не подтверждён.');
  });

  it('takes only whole rows of this organisation, each once', () => {
    const row = { id: 1, organization: 1, number: 'ЗП-1', product_name: 'Вал', status: 'planned' };
    expect(checkListed([row], 1)).toEqual([row]);
    expect(() => checkListed([{ ...row, organization: 2 }], 1)).toThrow(CENTRE_TEXT.listRefused);
    expect(() => checkListed([{ ...row, number: 1 }], 1)).toThrow(CENTRE_TEXT.listRefused);
    expect(() => checkListed([row, row], 1)).toThrow(CENTRE_TEXT.duplicates);
    // A plant's list holds that plant's orders only.
    expect(() => checkListed([{ ...row, site: 2 }], 1, 1)).toThrow(CENTRE_TEXT.listRefused);
    expect(checkListed([{ ...row, site: 1 }], 1, 1)).toHaveLength(1);
  });
});
