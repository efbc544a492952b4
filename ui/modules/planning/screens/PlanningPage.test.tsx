import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Calculation, Plan } from '../api';
import { intentKey } from '../parameters';
import PlanningPage from './PlanningPage';

const auth = vi.hoisted(() => ({ value: { me: null as unknown, orgId: 1 as number | null } }));
vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => auth.value }));
vi.mock('../components/MaterialsPanel', () => ({ MaterialsPanel: () => null }));

const lists = vi.hoisted(() => ({ plans: vi.fn<(scope: { organization: number }) => Promise<Plan[]>>() }));
vi.mock('../api', async (original) => ({
  ...(await original<typeof import('../api')>()),
  listPlans: lists.plans,
  listOrders: async () => [],
  listMachines: async () => [],
  listWorkCentres: async () => [],
  listCards: async () => [],
  listProducts: async () => [],
  listPlantSites: async (_org: number, plants: number[]) => ({ sites: plants.map((id) => ({ id, name: `Завод ${id}` })), partial: false }),
  readCalculation: async (id: number) => ({ plan: planOf(id, 1, 1), by_equipment: {}, pins: [], bom_tree: [] } satisfies Calculation),
  readManualWorks: async (id: number) => ({ plan: id, rows: [] }),
  readPressure: async () => ({ resources: [], recommendations: [] }),
}));

function planOf(id: number, organization: number, site: number | null, name = `План ${id}`): Plan {
  return {
    id, organization, site, name, horizon_start: '2026-12-14', horizon_end: '2026-12-31', mode: 'on_time', mode_label: 'Точно в срок',
    order_links: [], last_computed_at: '2026-12-14T08:00:00Z', published_revision: null, warnings: [], is_active: true,
  };
}

const membership = (organization: number) => ({
  organization_id: organization, organization_name: `Предприятие ${organization}`, capabilities: ['planning'], planning_scope: 'site',
  site_purposes: { planning: { view_site_ids: [1], permissions: { 'planning.manage': [1], 'planning.publish': [1] } } },
});

const show = () => render(<MemoryRouter initialEntries={['/planning']}><PlanningPage /></MemoryRouter>);
const publishButton = () => screen.getByRole('button', { name: 'Опубликовать расчёт' }) as HTMLButtonElement;

beforeEach(() => {
  auth.value = { me: { id: 7, username: 'p', display_name: 'P', memberships: [membership(1), membership(2)] }, orgId: 1 };
});
afterEach(() => {
  cleanup();
  window.sessionStorage.clear();
});

describe('plan workspace', () => {
  it('a plant planner publishes only while no parameter write of unknown outcome is held', async () => {
    lists.plans.mockResolvedValue([planOf(5, 1, 1)]);
    const { unmount } = show();
    await waitFor(() => expect(document.querySelector('[data-calculated-plan="5"]')).not.toBeNull());
    expect(publishButton().disabled).toBe(false);
    unmount();

    window.sessionStorage.setItem(intentKey(7, 1, 1), JSON.stringify({
      actor: 7, expected_revision: 'a'.repeat(64), order: 3, organization: 1, parameters_hash: 'b'.repeat(64), plan: 5, site: 1,
    }));
    show();
    await screen.findByText('Исход изменения параметров не подтверждён. Новые записи параметров приостановлены.');
    await waitFor(() => expect(document.querySelector('[data-calculated-plan="5"]')).not.toBeNull());
    expect(publishButton().disabled).toBe(true);
  });

  it("drops the plans read for an organisation the user has since left", async () => {
    let first!: (plans: Plan[]) => void;
    lists.plans.mockImplementation(({ organization }) => (organization === 1
      ? new Promise((resolve) => { first = resolve; })
      : Promise.resolve([planOf(8, 2, 1, 'План второго предприятия')])));
    const view = show();
    await waitFor(() => expect(first).toBeDefined());
    auth.value = { ...auth.value, orgId: 2 };
    view.rerender(<MemoryRouter initialEntries={['/planning']}><PlanningPage /></MemoryRouter>);
    await screen.findByRole('option', { name: 'План второго предприятия' });
    await act(async () => first([planOf(4, 1, 1, 'План первого предприятия')]));
    expect(screen.queryByRole('option', { name: 'План первого предприятия' })).toBeNull();
    screen.getByRole('option', { name: 'План второго предприятия' });
  });
});
