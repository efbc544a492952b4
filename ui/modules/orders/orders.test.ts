import { describe, expect, it } from 'vitest';
import { ApiError } from '../../frame/api/client';
import { checkOrder } from './api';
import { boardError, checkKanban, clearsShown, isOrderManager, isQualityInspector, missingShift, orderLink, shiftLink } from './board';
import { KEY_STORE_FAILED, dropQuantityKey, quantityKeyName, takeQuantityKey } from './quantityKey';

const tile = (over: Record<string, unknown> = {}) => ({ id: 1, number: 'ЗП-1', product_name: 'Вал', qty: '2', priority: 10, site: 1, ...over });
const board = (over: Record<string, unknown> = {}) => ({ queue: [tile()], in_progress: [], blocked: [], done: [], ...over });

describe('kanban answer', () => {
  it.each([
    ['a missing list', { queue: [], in_progress: [], blocked: [] }, null, 'Ответ канбана не подтверждён.'],
    ['a list that is no list', board({ done: {} }), null, 'Ответ канбана не подтверждён.'],
    ['an order without a number', board({ blocked: [tile({ number: 5 })] }), null, 'Ответ канбана не подтверждён.'],
    ['an order of another plant', board({ done: [tile({ site: 2 })] }), 1, 'Канбан другого завода не принят.'],
    ['no object', [], null, 'Ответ канбана не подтверждён.'],
  ])('refuses %s', (_name, answer, site, text) => {
    expect(() => checkKanban(answer, site)).toThrow(text);
  });

  it('takes the four lists, for the organisation orders of every plant', () => {
    const answer = board({ done: [tile({ id: 2, site: 2 })] });
    expect(checkKanban(answer, null)).toEqual(answer);
  });
});

describe('board texts and links', () => {
  it('says whether the orders on screen are an earlier read', () => {
    expect(boardError('Ошибка.', true)).toBe('Ошибка. Показаны ранее загруженные заказы; они могли устареть.');
    expect(boardError('Ошибка.', false)).toBe('Ошибка. Список не прочитан.');
  });

  it.each([
    [new ApiError('x', 401), true],
    [new ApiError('x', 403), true],
    [new ApiError('x', 500), false],
    [new TypeError('network'), false],
  ])('a refusal of rights clears the shown orders (%s)', (error, clears) => {
    expect(clearsShown(error)).toBe(clears);
  });

  it('links an order to its card, or for a plant to the plant page', () => {
    expect(orderLink(7, null)).toBe('/orders/7');
    expect(orderLink(7, 2)).toBe('/site-orders?site=2&order=7');
  });
});

describe('order card', () => {
  it.each([
    [{ permissions: ['execution.manage'], roles: ['worker'] }, true],
    [{ permissions: [], roles: ['master'] }, true],
    [{ permissions: [], roles: ['pdo'] }, true],
    [{ permissions: [], roles: ['planner'] }, false],
    [{ permissions: 'execution.manage', roles: 'master' }, false],
    [undefined, false],
  ])('manager rights of %j: %s', (m, manager) => {
    expect(isOrderManager(m)).toBe(manager);
  });

  it.each<[string, Parameters<typeof isQualityInspector>[0], number[], boolean]>([
    ['the inspection permission', { permissions: ['quality.inspect'], roles: ['worker'] }, [], true],
    ['the quality role', { permissions: [], roles: ['quality'] }, [], true],
    ['an administrator', { permissions: [], roles: ['admin'] }, [], true],
    ['an inspector of the order\'s plant', { permissions: [], roles: ['inspector'] }, [1], true],
    ['an inspector of another plant', { permissions: [], roles: ['inspector'] }, [2], false],
    ['a master', { permissions: ['execution.manage'], roles: ['master'] }, [], false],
  ])('quality gates for %s: %s', (_name, m, plants, inspector) => {
    expect(isQualityInspector(m, 1, plants)).toBe(inspector);
  });

  it('offers the shift link only for the missing-shift refusal, returning to the order', () => {
    expect(missingShift('Назначение невозможно: Сотруднику не назначена смена.')).toBe(true);
    expect(missingShift('Сотрудник не относится к заводу заказа.')).toBe(false);
    expect(shiftLink(1, 12, 40)).toBe('/settings/people?guide=7&returnOrg=1&employee=12&returnTo=%2Forders%2F40%3Fguide%3D13');
  });

  it('accepts only the order asked for', () => {
    const order = { id: 4, steps: [{ id: 9 }] };
    expect(checkOrder(order, 4)).toBe(order);
    for (const bad of [{ id: 5, steps: [] }, { id: 4 }, { id: 4, steps: [{ id: 0 }] }, null]) {
      expect(() => checkOrder(bad, 4)).toThrow('Ответ не подтвердил выбранный заказ.');
    }
  });
});

describe('quantity fact key', () => {
  const memory = (): Storage => {
    const m = new Map<string, string>();
    return {
      get length() { return m.size; },
      clear: () => m.clear(),
      getItem: (k) => m.get(k) ?? null,
      key: (i) => [...m.keys()][i] ?? null,
      removeItem: (k) => void m.delete(k),
      setItem: (k, v) => void m.set(k, v),
    };
  };
  const values = { qty: '1.5', source_lot: null, reason: '' };

  it('reuses the key for the same entry until it is dropped, and draws another for another entry', () => {
    const store = memory();
    const name = quantityKeyName(1, 4, 9, 'good', values);
    expect(name).toBe('qor-quantity-command:1:4:[1,4,9,"good",{"qty":"1.5","source_lot":null,"reason":""}]');
    const key = takeQuantityKey(name, store);
    expect(takeQuantityKey(name, store)).toBe(key);
    expect(takeQuantityKey(quantityKeyName(1, 4, 9, 'scrap', values), store)).not.toBe(key);
    dropQuantityKey(name, store);
    expect(takeQuantityKey(name, store)).not.toBe(key);
  });

  it('refuses to send when the key cannot be kept', () => {
    const broken = { ...memory(), setItem: () => { throw new DOMException('quota', 'QuotaExceededError'); }, getItem: () => null };
    expect(() => takeQuantityKey('k', broken as Storage)).toThrow(KEY_STORE_FAILED);
    const forgetful = { ...memory(), getItem: () => null } as Storage;
    expect(() => takeQuantityKey('k', forgetful)).toThrow(KEY_STORE_FAILED);
  });
});
