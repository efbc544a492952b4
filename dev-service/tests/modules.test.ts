import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from './helpers.ts';
import { serviceModules } from '../src/modules/index.ts';
import { resources as settingsResources } from '../src/modules/settings/routes.ts';
import { resources as taskResources } from '../src/modules/tasks/routes.ts';

let svc: TestService;
let admin: string;
beforeAll(async () => {
  svc = await startTestService();
  admin = (await svc.signIn('admin')).access;
});
afterAll(() => svc.close());

const get = async (path: string, token = admin) => {
  const res = await svc.get(path, token);
  return { status: res.status, body: await res.json() };
};

describe('simple module collections', () => {
  it('every collection lists the demo rows of the organisation and one record by id, never another organisation\'s', async () => {
    const routeFiles = import.meta.glob<{ resources?: unknown }>('../src/modules/*/routes.ts');
    const modules = await Promise.all(
      serviceModules.flatMap((m) => routeFiles[`../src/modules/${m.name}/routes.ts`] ?? []).map((load) => load()),
    );
    const specs = modules.flatMap((m) => (m.resources ?? []) as { path: string }[]);
    expect(specs.length).toBeGreaterThan(8);
    for (const { path } of specs) {
      const list = await get(`${path}?organization=1`);
      expect(list.status, path).toBe(200);
      expect(list.body.results.length, path).toBeGreaterThan(0);
      expect(list.body.results.every((r: { organization: number }) => r.organization === 1), path).toBe(true);
      const id = list.body.results[0].id;
      expect((await get(`${path}${id}/?organization=1`)).body.id, path).toBe(id);
      expect((await get(`${path}${id}/?organization=2`)).status, path).toBe(404);
    }
    const worker = (await svc.signIn('worker')).access;
    expect((await get(`${settingsResources[0]!.path}?organization=2`, worker)).status).toBe(403);
    expect((await get(settingsResources[0]!.path)).status).toBe(400);
  });

  it('creation checks its input and writes nothing on refusal', async () => {
    const path = `${taskResources[0]!.path}?organization=1`;
    const count = () => (svc.db.prepare('SELECT COUNT(*) AS n FROM workplace_tasks').get() as { n: number }).n;
    const before = count();
    for (const body of [
      {},
      { title: '   ' },
      { title: 'x'.repeat(201) },
      { title: 'Задача', due_date: '2026-02-30' },
      { title: 'Задача', due_date: 20261201 },
      { title: 'Задача', organization_id: 2 },
      [],
    ]) {
      expect((await svc.post(path, body, admin)).status, JSON.stringify(body)).toBe(400);
    }
    expect(count()).toBe(before);
    const made = await svc.post(path, { title: 'Заточить резцы', due_date: '2026-12-24' }, admin);
    expect(made.status).toBe(201);
    expect(await made.json()).toMatchObject({ organization: 1, title: 'Заточить резцы', due_date: '2026-12-24', status: 'open' });
  });
});

describe('plant stock', () => {
  it('lists the balances of one plant with exact quantities, and refuses a plant of another organisation', async () => {
    const storekeeper = (await svc.signIn('storekeeper')).access;
    const plant2 = await get('/api/stock-balances/?organization=1&site=2', storekeeper);
    expect(plant2.body.results.length).toBeGreaterThan(0);
    expect(plant2.body.results.every((r: { site: number; organization: number }) => r.site === 2 && r.organization === 1)).toBe(true);
    expect(plant2.body.results.find((r: { item_code: string }) => r.item_code === 'LIST-3-ST3').quantity).toBe('3400.25');
    expect((await get('/api/stock-balances/?organization=1&site=3', storekeeper)).status).toBe(403);
  });
});

describe('frame resources', () => {
  it('the site policy is the organisation\'s flags for one of its plants', async () => {
    const policy = await get('/api/feature-flags/site-policy/?organization=1&site=2');
    expect(policy.body).toMatchObject({ organization: 1, site: 2, policy_scope: 'organization', read_only: true, can_configure: false });
    expect(policy.body.flags.every((f: { enabled: unknown; organization: number }) => typeof f.enabled === 'boolean' && f.organization === 1)).toBe(true);
    expect((await get('/api/feature-flags/site-policy/?organization=1&site=3')).status).toBe(403);
    expect((await get('/api/feature-flags/site-policy/?organization=1')).status).toBe(400);
  });

  it('assigned checks are offered only to a member who views quality sites without inspecting', async () => {
    const inspector = (await svc.signIn('inspector')).access;
    expect((await get('/api/me/mobile-workspaces/?organization=1', inspector)).body).toEqual({
      organization: 1, modes: [{ key: 'quality', title: 'Контроль качества' }],
    });
    const membership = svc.db.prepare("SELECT m.id FROM memberships m JOIN users u ON u.id = m.user_id WHERE u.username = 'inspector'").get() as { id: number };
    svc.db.prepare("DELETE FROM membership_sites WHERE membership_id = ? AND permission = 'quality.inspect'").run(membership.id);
    expect((await get('/api/me/mobile-workspaces/?organization=1&task=12', inspector)).body).toEqual({
      organization: 1,
      modes: [{ key: 'quality', title: 'Контроль качества', scope: 'assigned_gate_only', task: 12, handover_surfaces: ['quality'] }],
      task: 12,
      handover_surfaces: ['quality'],
    });
    expect((await get('/api/me/mobile-workspaces/?organization=1&task=01', inspector)).status).toBe(400);
  });
});
