import { describe, expect, it, vi } from 'vitest';

const answers = new Map<number, unknown>();
vi.mock('../../frame/api/list', () => ({
  apiList: async (path: string) => {
    const site = Number(new URL(path, 'http://x').searchParams.get('site'));
    const answer = answers.get(site);
    if (answer instanceof Error) throw answer;
    return answer;
  },
}));

const { listPlantSites, TEXT } = await import('./api');
const plant = (id: number, site = id) => [{ id, organization: 1, site, name: `Завод ${id}` }];

describe('plants of a plant planner', () => {
  it('counts a failed other plant as missing, and fails when the selected one fails or names another plant', async () => {
    answers.set(1, plant(1)).set(2, new Error('нет связи')).set(3, plant(3));
    expect(await listPlantSites(1, [1, 2, 3], 1)).toEqual({ sites: [...plant(1), ...plant(3)], partial: true });
    await expect(listPlantSites(1, [1, 2], 2)).rejects.toThrow('нет связи');
    answers.set(2, [{ id: 3, organization: 1, site: 2, name: 'Чужой' }]);
    await expect(listPlantSites(1, [1, 2], 2)).rejects.toThrow(TEXT.foreignPlant);
    answers.set(2, plant(2));
    expect((await listPlantSites(1, [1, 2], 1)).partial).toBe(false);
  });
});
