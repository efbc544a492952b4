import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../../frame/api/client';

vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => ({ me: { id: 7 }, orgId: 1 }) }));
const service = vi.hoisted(() => ({
  readAdditionalTasks: vi.fn(),
  sendTaskAction: vi.fn(),
  readManualWorks: vi.fn(),
  sendParticipation: vi.fn(),
  readParticipationReceipt: vi.fn(),
}));
vi.mock('./api', async (original) => ({ ...(await original<typeof import('./api')>()), ...service }));

import { AdditionalTasksTab } from './AdditionalTasks';
import { ManualWorksTab } from './ManualWorks';
import { participationKey } from './participation';
import { MANUAL_TEXT, TASK_TEXT } from './texts';

const hour = 3_600_000;
const task = { id: 12, title: 'Заточить резцы', description: '', status: 'open', scheduled_start: new Date(Date.now() - hour).toISOString(), scheduled_end: new Date(Date.now() + hour).toISOString(), updated_at: '2026-12-14T08:00:00.000Z' };
const work = { work_id: 4, plan_id: 2, title: 'Замена патрона', start: new Date(Date.now() - hour).toISOString(), end: new Date(Date.now() + hour).toISOString(), equipment_id: null, estimated_minutes: 120, shared_worker_count: 2, participation_status: 'not_started', own_labor_minutes: 0, shared_machine_actual_minutes: 0 };

beforeEach(() => {
  sessionStorage.clear();
  service.readAdditionalTasks.mockResolvedValue({ items: [task], timezone: 'Europe/Moscow' });
  service.readManualWorks.mockResolvedValue([work]);
});
afterEach(cleanup);

describe('additional tasks', () => {
  it('repeat an unconfirmed action with the same key and expected time; a refusal holds the action until refreshed', async () => {
    service.sendTaskAction.mockRejectedValueOnce(new TypeError('network')).mockRejectedValueOnce(new ApiError('Поручение изменилось.', 409));
    render(<AdditionalTasksTab />);
    const start = await screen.findByRole('button', { name: TASK_TEXT.start });
    fireEvent.click(start);
    await screen.findByText(TASK_TEXT.retry);
    fireEvent.click(start);
    await screen.findByText(TASK_TEXT.refused);
    const [first, second] = service.sendTaskAction.mock.calls;
    expect(second[2]).toEqual(first[2]);
    expect(first[2]).toMatchObject({ action: 'start', expected_updated_at: task.updated_at });
    expect((screen.getByRole('button', { name: TASK_TEXT.start }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: TASK_TEXT.refresh }));
    await waitFor(() => expect((screen.getByRole('button', { name: TASK_TEXT.start }) as HTMLButtonElement).disabled).toBe(false));
  });

  it('does not take an answer for another task as confirmation', async () => {
    service.sendTaskAction.mockResolvedValueOnce({ ...task, id: 13, organization: 1, status: 'doing' });
    render(<AdditionalTasksTab />);
    fireEvent.click(await screen.findByRole('button', { name: TASK_TEXT.start }));
    await screen.findByText(TASK_TEXT.mismatch);
  });
});

describe('shared work participation', () => {
  it('holds an unconfirmed command in the tab, blocks new ones and releases it only after its receipt agrees', async () => {
    service.sendParticipation.mockRejectedValueOnce(new TypeError('network'));
    render(<ManualWorksTab />);
    fireEvent.click(await screen.findByRole('button', { name: MANUAL_TEXT.start }));
    // The held-command notice shows at once; the refusal beside it only once the send has failed and the tab is idle.
    await waitFor(() => expect(screen.getAllByText(MANUAL_TEXT.unknown)).toHaveLength(2));
    const held = JSON.parse(sessionStorage.getItem(participationKey(7, 1))!);
    expect(held).toMatchObject({ work: 4, action: 'start' });
    expect((screen.getByRole('button', { name: MANUAL_TEXT.start }) as HTMLButtonElement).disabled).toBe(true);

    service.readParticipationReceipt.mockResolvedValueOnce({ command_id: held.key, work_id: 5, action: 'start', shared_task_count: 1, status: 'in_progress' });
    fireEvent.click(screen.getByRole('button', { name: MANUAL_TEXT.check }));
    await screen.findByText(MANUAL_TEXT.notYet);
    expect(sessionStorage.getItem(participationKey(7, 1))).not.toBeNull();

    service.readParticipationReceipt.mockResolvedValueOnce({ command_id: held.key, work_id: 4, action: 'start', shared_task_count: 1, status: 'in_progress' });
    fireEvent.click(screen.getByRole('button', { name: MANUAL_TEXT.check }));
    await screen.findByText(MANUAL_TEXT.checked);
    expect(sessionStorage.getItem(participationKey(7, 1))).toBeNull();
    expect(service.sendParticipation).toHaveBeenCalledTimes(1);
  });
});

describe('switching organisation', () => {
  it('shows neither tab the previous organisation’s items, even when they arrive late', async () => {
    let lateTasks!: (v: unknown) => void;
    let lateWorks!: (v: unknown) => void;
    service.readAdditionalTasks.mockImplementation((org: number) =>
      org === 1 ? new Promise((r) => (lateTasks = r)) : Promise.resolve({ items: [{ ...task, id: 30, title: 'Задача второго предприятия' }], timezone: 'Europe/Moscow' }));
    service.readManualWorks.mockImplementation((org: number) =>
      org === 1 ? new Promise((r) => (lateWorks = r)) : Promise.resolve([{ ...work, work_id: 31, title: 'Работа второго предприятия' }]));
    const tasks = render(<AdditionalTasksTab organizationId={1} />);
    const works = render(<ManualWorksTab organizationId={1} />);
    tasks.rerender(<AdditionalTasksTab organizationId={2} />);
    works.rerender(<ManualWorksTab organizationId={2} />);
    await screen.findByText('Задача второго предприятия');
    await screen.findByText('Работа второго предприятия');
    lateTasks({ items: [task], timezone: 'Europe/Moscow' });
    lateWorks([work]);
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByText(task.title)).toBeNull();
    expect(screen.queryByText(work.title)).toBeNull();
  });
});
