import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TransportError } from '../../../frame/api/client';
import type { Workspaces } from '../workspaces';
import WorkerWorkspace from './WorkerWorkspace';

const auth = vi.hoisted(() => ({ me: { id: 7 }, orgId: 1 as number | null }));
const reads = vi.hoisted(() => ({ workspaces: vi.fn<(org: number) => Promise<Workspaces>>() }));
vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => auth }));
vi.mock('../../../frame/scope/useScope', () => ({ useMembership: () => undefined }));
vi.mock('../../../frame/journal/offlineQueue', async (original) => ({
  ...(await original<typeof import('../../../frame/journal/offlineQueue')>()),
  synchroniseQueue: () => Promise.resolve(),
}));
vi.mock('../api', async (original) => ({
  ...(await original<typeof import('../api')>()),
  readWorkspaces: reads.workspaces,
  readHandovers: () => new Promise(() => undefined),
}));
vi.mock('./OperationsBoard', () => ({ OperationsBoard: () => null }));

afterEach(cleanup);

const page = () => <MemoryRouter initialEntries={['/mobile']}><WorkerWorkspace /></MemoryRouter>;

describe('workspaces without a connection', () => {
  it('never shows the workspaces of the organisation left behind', async () => {
    reads.workspaces.mockResolvedValueOnce({
      modes: [{ key: 'worker', title: 'Мои операции' }, { key: 'master', title: 'Рабочее место мастера' }], surfaces: null,
    });
    const view = render(page());
    await screen.findByRole('tab', { name: 'Рабочее место мастера' });
    reads.workspaces.mockRejectedValueOnce(new TransportError(false, new Error('offline')));
    auth.orgId = 2;
    view.rerender(page());
    await waitFor(() => expect(reads.workspaces).toHaveBeenCalledTimes(2));
    await screen.findByRole('button', { name: 'Проверить доступ ещё раз' });
    expect(screen.queryByRole('tab', { name: 'Рабочее место мастера' })).toBeNull();
  });
});
