import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { sendJson, startServer, type TestServer } from '../../testing/httpServer';
import { setSettingsForTests } from '../../frame/config';
import { clearTokens, setTokens } from '../../frame/api/client';
import { readPlantMaterials, refusalText, TEXT } from './api';

type Fixture = Record<string, unknown>;
const page = (results: unknown[]) => ({ count: results.length, next: null, previous: null, results });

function plantFixture(): Fixture {
  return {
    '/api/warehouses/workspace/': { organization: 1, site: 1, can_read_warehouse: true, can_manage_warehouse: false, can_post: false, can_transfer: false },
    '/api/stock-balances/availability/': { generated_at: '2026-12-14T10:00:00Z', rows: [], organization: 1, site: 1, semantics: 'site_warehouses' },
    '/api/stock-movements/': page([{ id: 1, organization: 1, warehouse: 10, item: 20, kind: 'receipt', qty: '1' }]),
    '/api/warehouses/': page([{ id: 10, organization: 1, site: 1, name: 'Ц', code: 'C' }]),
    '/api/stock-items/': page([{ id: 20, organization: 1, site: null, code: 'A', name: 'А', unit: 'шт', is_active: true }, { id: 21, organization: 1, site: 1, code: 'B', name: 'Б', unit: 'шт', is_active: true }]),
    '/api/procurement-needs/': page([{ id: 5, material: 21, coverage: [] }]),
    '/api/stock-holds/': page([{ id: 3, organization: 1, warehouse: 10, item: 20, can_decide_hold: true, can_dispose_hold: false }]),
    '/api/warehouse-bins/': page([{ id: 40, warehouse: 10, parent: null }]),
    '/api/warehouses/supplier-options/': { organization: 1, site: 1, results: [{ id: 1, name: 'П', is_active: true }] },
  };
}

let server: TestServer;
let fixture: Fixture;
beforeAll(async () => {
  server = await startServer((req, res) => {
    const path = req.path.split('?')[0]!;
    return path in fixture ? sendJson(res, 200, fixture[path]) : sendJson(res, 404, { detail: 'нет' });
  });
  setSettingsForTests({ serviceOrigin: server.origin });
});
afterAll(async () => {
  setSettingsForTests(null);
  clearTokens();
  await server.close();
});
beforeEach(() => {
  server.requests.length = 0;
  fixture = plantFixture();
  setTokens('access', 'refresh');
});

const results = (path: string) => (fixture[path] as { results: Fixture[] }).results;

describe('plant reads', () => {
  it('reads every list of the plant with organisation, plant and whole pages', async () => {
    const data = await readPlantMaterials(1, 1, true);
    expect(data.items.map((i) => i.id)).toEqual([20, 21]);
    expect(server.requests.every((r) => /[?&]organization=1/.test(r.path) && /[?&]site=1/.test(r.path))).toBe(true);
  });

  it.each([
    ['workspace that cannot read the warehouse', () => ((fixture['/api/warehouses/workspace/'] as Fixture).can_read_warehouse = false), TEXT.plantAnswer],
    ['workspace with a flag that is not boolean', () => ((fixture['/api/warehouses/workspace/'] as Fixture).can_post = 'no'), TEXT.plantAnswer],
    ['availability of another plant', () => ((fixture['/api/stock-balances/availability/'] as Fixture).site = 2), TEXT.plantAnswer],
    ['supplier with an extra member', () => ((fixture['/api/warehouses/supplier-options/'] as { results: Fixture[] }).results[0]!.inn = '1'), TEXT.plantCatalogues],
    ['warehouse of another plant', () => (results('/api/warehouses/')[0]!.site = 2), TEXT.plantCatalogues],
    ['item of another plant', () => (results('/api/stock-items/')[1]!.site = 2), TEXT.plantCatalogues],
    ['the same item twice', () => (results('/api/stock-items/')[1]!.id = 20), TEXT.plantCatalogues],
    ['movement of a warehouse not read', () => (results('/api/stock-movements/')[0]!.warehouse = 11), TEXT.plantLinks],
    ['hold of an item not read', () => (results('/api/stock-holds/')[0]!.item = 99), TEXT.plantLinks],
    ['need of an item not read', () => (results('/api/procurement-needs/')[0]!.material = 99), TEXT.plantLinks],
    ['bin of a warehouse not read', () => (results('/api/warehouse-bins/')[0]!.warehouse = 11), TEXT.plantLinks],
    ['hold without its decision flags', () => delete results('/api/stock-holds/')[0]!.can_dispose_hold, TEXT.plantHolds],
  ])('refuses %s', async (_name, spoil, text) => {
    spoil();
    const error = await readPlantMaterials(1, 1, true).catch((e: unknown) => e);
    expect(refusalText(error)).toBe(text);
  });

  it('reads only the holds of a quality-only plant', async () => {
    const data = await readPlantMaterials(1, 1, false);
    expect(data.qualityOnly).toBe(true);
    expect(data.holds).toHaveLength(1);
    expect(server.requests.map((r) => r.path.split('?')[0])).toEqual(['/api/stock-holds/']);
  });
});
