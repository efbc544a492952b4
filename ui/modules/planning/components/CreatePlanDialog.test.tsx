import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CreatePlanDialog, type CreatePlanDialogProps } from './CreatePlanDialog';

afterEach(cleanup);

const props = (over: Partial<CreatePlanDialogProps> = {}): CreatePlanDialogProps => ({
  organizationPlanner: false, organization: 1, site: 1, sites: [], orders: [], busy: false, status: null,
  onCreate: vi.fn(), onReread: vi.fn(), onClose: vi.fn(), ...over,
});

const fill = () => {
  fireEvent.change(screen.getByLabelText('Название'), { target: { value: 'План' } });
  fireEvent.change(screen.getByLabelText('Начало горизонта'), { target: { value: '2026-12-14' } });
  fireEvent.change(screen.getByLabelText('Конец горизонта'), { target: { value: '2026-12-20' } });
};

describe('plan creation dialog', () => {
  it('sends nothing again while a creation is unresolved; rereading opens the created plan once its id is known', () => {
    const p = props({
      status: 'Ответ создания плана не подтверждён. Перечитайте планы без повторного создания. Этапы не атомарны. Неподтверждённый запрос не отправляется повторно; перечитайте планы и проверьте историю состава.',
    });
    const { rerender } = render(<CreatePlanDialog {...p} />);
    fill();
    const create = screen.getByRole('button', { name: 'Создать план завода' });
    expect((create as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(create);
    expect(p.onCreate).not.toHaveBeenCalled();
    screen.getByRole('button', { name: 'Перечитать планы' });
    rerender(<CreatePlanDialog {...p} createdId={41} />);
    fireEvent.click(screen.getByRole('button', { name: 'Перечитать планы и открыть созданный' }));
    expect(p.onReread).toHaveBeenCalledTimes(1);
  });

  it('sends a filled form when nothing is pending', () => {
    const p = props();
    render(<CreatePlanDialog {...p} />);
    fill();
    fireEvent.click(screen.getByRole('button', { name: 'Создать план завода' }));
    expect(p.onCreate).toHaveBeenCalledWith(expect.objectContaining({ name: 'План', site: 1, order_ids: [] }));
  });
});
