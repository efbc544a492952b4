import { describe, expect, it } from 'vitest';
import { resourcePressure } from './pressure.ts';

const op = (resource: string, order: string, minutes: string, segment = 0) =>
  ({ resource, order_number: order, segment_index: segment, machine_min: minutes, changeover_min: '0' });

describe('resource pressure', () => {
  it('shares the minutes once per operation and recommends relief for the heavy and the single-point resources', () => {
    const { resources, recommendations } = resourcePressure([
      op('T01-1', 'З-1', '300'), op('T01-1', 'З-1', '100', 1), op('T01-1', 'З-2', '100'),
      op('F01-1', 'З-1', '60'), op('F01-1', 'З-1', '40'), op('S01-1', 'З-3', '100'),
    ]);
    expect(resources.map((r) => [r.resource, r.load_percent, r.minutes, r.single_point])).toEqual([
      ['T01-1', 67, 400, true], ['F01-1', 17, 100, false], ['S01-1', 17, 100, false],
    ]);
    expect(recommendations.map((r) => r.action)).toEqual([
      'Разгрузить «T01-1»: добавить смену или перевести часть операций на другой станок того же вида.',
      'Подготовить замену для «T01-1» на случай простоя.',
    ]);
    expect(recommendations[0].basis).toBe('На ресурс приходится 67% минут расчёта (400 мин, операций: 2).');
  });

  it('finds nothing to relieve in a plan on one resource or an empty one', () => {
    expect(resourcePressure([op('T01-1', 'З-1', '30'), op('T01-1', 'З-1', '30')]).recommendations).toEqual([]);
    expect(resourcePressure([])).toEqual({ resources: [], recommendations: [] });
  });
});
