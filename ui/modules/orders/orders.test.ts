import { describe, expect, it } from 'vitest';
import { ApiError } from '../../frame/api/client';
import { checkOrder } from './api';
import { boardError, checkKanban, clearsShown, isOrderManager, missingShift, orderLink, shiftLink } from './board';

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
