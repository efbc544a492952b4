import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import type { Operation } from '../api';
import { METER_TEXT } from '../extras/texts';
import { BOARD_TEXT, CARD_TEXT } from '../texts';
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
vi.mock('../extras/api', async (original) => ({
  ...(await original<typeof import('../extras/api')>()),
  readStepExtras: () => Promise.resolve({
    equipment: null, documents: [], standard: null, lots: [],
    self_checks: [{ gate_id: 5, name: 'Контроль диаметра', method: '', checklist: ['Диаметр в допуске'], require_signature: false, require_photo: false, confirmed: false }],
  }),
  readMachine: () => Promise.resolve({ step: 20, equipment: null, sequence: 0, observations: [] }),
  readMeters: () => Promise.resolve([
    { equipment: 3, equipment_code: 'ИНВ-1003', equipment_name: 'Haas', value: '100', cadence_state: 'due', latest_reading: 9, can_record_routine: true },
  ]),
}));

let confirm: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
});
afterEach(cleanup);

function board(linkedTask: number | null) {
  const calls = { close: vi.fn(), open: vi.fn(), pending: vi.fn() };
  render(
    <MemoryRouter>
      <WorkArea>
        <OperationsBoard organization={1} user={7} zone="Europe/Moscow" linkedTask={linkedTask}
          onOpenTask={calls.open} onCloseTask={calls.close} onPending={calls.pending} />
      </WorkArea>
    </MemoryRouter>,
  );
  return calls;
}

describe('operations board', () => {
  it('asks before closing a card with a self-check half filled in, and holds the workspace meanwhile', async () => {
    const calls = board(20);
    fireEvent.click(await screen.findByRole('button', { name: 'Контроль диаметра' }));
    fireEvent.click(screen.getByLabelText('Диаметр в допуске'));
    fireEvent.click(screen.getByRole('button', { name: CARD_TEXT.close }));
    expect(confirm).toHaveBeenCalledWith(BOARD_TEXT.closeConfirm);
    expect(calls.close).not.toHaveBeenCalled();
    expect(calls.pending).toHaveBeenLastCalledWith(true);
    expect(screen.getByLabelText('Диаметр в допуске')).toHaveProperty('checked', true);

    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: CARD_TEXT.close }));
    expect(calls.close).toHaveBeenCalledTimes(1);
  });

  it('opens another operation while a meter value is typed in the header, which stays; the workspace is held', async () => {
    const calls = board(null);
    fireEvent.change(await screen.findByLabelText(METER_TEXT.value), { target: { value: '101' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Заказ ЗП-1 · Токарная' }));
    expect(screen.queryByText(BOARD_TEXT.switchRefused)).toBeNull();
    expect(calls.open).toHaveBeenCalledWith(20);
    expect(calls.pending).toHaveBeenLastCalledWith(true);
  });
});
