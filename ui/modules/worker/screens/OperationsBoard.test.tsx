import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useFormReport, WorkArea } from '../../../frame/workArea/WorkArea';
import type { Operation } from '../api';
import { BOARD_TEXT } from '../texts';
import { OperationsBoard } from './OperationsBoard';

vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => ({ me: { id: 7 }, orgId: 1 }) }));
const op: Operation = {
  id: 20, order_number: 'ЗП-1', title: 'Токарная', product_name: 'Вал', status: 'in_progress', work_center: null,
  planned_min: 60, actual_min: null, quantities: { good: '0', scrap: '0', in_work: '5' }, assigned_for_at: null, open_alarms: 0,
};
vi.mock('../api', async (original) => ({
  ...(await original<typeof import('../api')>()),
  readTaskList: () => Promise.resolve({ items: [op], shift_state: 'in_shift', profile_present: true }),
  readOperation: () => Promise.resolve(op),
}));
vi.mock('../extras', () => ({ RoutineMeters: () => null, AdditionalTasksTab: () => null, ManualWorksTab: () => null }));
// The card's own sections (self-checks, the machine) report their input to the work area, not to the board.
vi.mock('../components/OperationCard', () => ({
  OperationCard: ({ onClose }: { onClose(): void }) => {
    const [comment, setComment] = useState('');
    useFormReport({ dirty: comment !== '' });
    return (
      <section>
        <input aria-label="Комментарий" value={comment} onChange={(e) => setComment(e.target.value)} />
        <button type="button" onClick={onClose}>Закрыть карточку</button>
      </section>
    );
  },
}));

afterEach(cleanup);

describe('operations board', () => {
  it('asks before closing a card whose sections hold typed input, and reports the input as pending', async () => {
    const onCloseTask = vi.fn();
    const onPending = vi.fn();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    render(
      <MemoryRouter>
        <WorkArea>
          <OperationsBoard organization={1} user={7} zone="Europe/Moscow" linkedTask={20} onOpenTask={() => {}} onCloseTask={onCloseTask} onPending={onPending} />
        </WorkArea>
      </MemoryRouter>,
    );
    fireEvent.change(await screen.findByLabelText('Комментарий'), { target: { value: 'Сколы на торце' } });
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть карточку' }));
    expect(confirm).toHaveBeenCalledWith(BOARD_TEXT.closeConfirm);
    expect(onCloseTask).not.toHaveBeenCalled();
    expect(onPending).toHaveBeenLastCalledWith(true);
    expect(screen.getByLabelText('Комментарий')).toHaveProperty('value', 'Сколы на торце');

    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть карточку' }));
    expect(onCloseTask).toHaveBeenCalledTimes(1);
  });
});
