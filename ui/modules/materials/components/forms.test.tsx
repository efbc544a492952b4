import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => ({ orgId: 1 }) }));
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { sendJson, startServer, type TestServer } from '../../../testing/httpServer';
import { setSettingsForTests } from '../../../frame/config';
import { setTokens } from '../../../frame/api/client';
import { HoldsSection, type HoldActions } from './HoldsSection';
import { PostingForm } from './PostingForm';
import type { Hold } from '../types';

const hold: Hold = {
  id: 3, organization: 1, warehouse: 10, warehouse_name: 'Центральный', item: 20, item_name: 'Подшипник', qty: '8.000', disposed_qty: '0.000',
  status: 'quarantine', status_label: 'Карантин', reason: 'шум', source: 'УПД', decision_reason: '', decision_key: null,
  can_decide_hold: true, can_dispose_hold: true,
};

describe('hold decisions', () => {
  it('sends no decision without its reason, and a rejected hold offers its write-off with both fields required', async () => {
    const actions: HoldActions = { create: vi.fn(), decide: vi.fn(async () => true), dispose: vi.fn(async () => true) };
    const { rerender } = render(<HoldsSection holds={[hold]} warehouses={[]} items={[]} bins={[]} canCreate={false} actions={actions} />);
    fireEvent.click(screen.getByRole('button', { name: 'ОТК: отклонить' }));
    expect(screen.getByRole('alert').textContent).toBe('Укажите основание решения ОТК.');
    expect(actions.decide).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText('Основание решения'), { target: { value: ' брак ' } });
    fireEvent.click(screen.getByRole('button', { name: 'ОТК: отклонить' }));
    await waitFor(() => expect(actions.decide).toHaveBeenCalledWith(hold, 'reject', 'брак'));

    rerender(<HoldsSection holds={[{ ...hold, status: 'rejected', status_label: 'Отклонено ОТК', disposed_qty: '2' }]} warehouses={[]} items={[]} bins={[]} canCreate={false} actions={actions} />);
    expect(screen.getByText('Центральный · шум · УПД · disposition: 2')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'ОТК: разрешить' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Оформить списание' }));
    expect(screen.getByRole('alert').textContent).toBe('Укажите количество и основание отдельного списания.');
    expect(actions.dispose).not.toHaveBeenCalled();
    cleanup();
  });
});

describe('finished receipt', () => {
  let server: TestServer;
  let lots = 0;
  beforeAll(async () => {
    server = await startServer((req, res) => {
      if (req.path.startsWith('/api/stock-movements/finished-receipt-candidates/')) {
        lots += 1;
        return sendJson(res, 200, [{ id: 7, order: 4, order_number: 'ЗП-1', item: 20, lot_code: 'П-1', remaining_qty: '6.000', unit: 'шт' }]);
      }
      sendJson(res, 404, {});
    });
    setSettingsForTests({ serviceOrigin: server.origin });
  });
  afterAll(async () => {
    setSettingsForTests(null);
    await server.close();
  });
  beforeEach(() => setTokens('a', 'r'));

  it('fills the order from the chosen lot, and a refusal clears order and lot and reads the lots again', async () => {
    const submit = vi.fn(async (_body: Record<string, unknown>) => ({ state: 'refused' as const, text: 'Сервер отклонил операцию.' }));
    render(
      <PostingForm
        organization={1}
        warehouses={[{ id: 10, organization: 1, site: 1, name: 'Склад ГП', code: 'GP' }]}
        items={[{ id: 20, organization: 1, site: null, code: 'R', name: 'Редуктор', unit: 'шт', is_active: true }]}
        bins={[]}
        suppliers={[]}
        orders={[]}
        enabled
        submit={submit}
        reread={async () => true}
      />,
    );
    fireEvent.change(screen.getByLabelText('Склад'), { target: { value: '10' } });
    fireEvent.change(screen.getByLabelText('Номенклатура'), { target: { value: '20' } });
    fireEvent.change(screen.getByLabelText('Операция'), { target: { value: 'finished_receipt' } });
    expect((screen.getByLabelText('Производственный заказ') as HTMLInputElement).value).toBe('Определится по выбранной партии');
    await screen.findByRole('option', { name: 'ЗП-1 · П-1 · доступно 6 шт' });
    fireEvent.change(screen.getByLabelText('Партия после ОТК'), { target: { value: '7' } });
    expect((screen.getByLabelText('Производственный заказ') as HTMLInputElement).value).toBe('ЗП-1');
    fireEvent.change(screen.getByLabelText('Количество'), { target: { value: '2' } });
    const before = lots;
    fireEvent.click(screen.getByRole('button', { name: 'Провести' }));
    await waitFor(() => expect(submit).toHaveBeenCalledTimes(1));
    expect(submit.mock.calls[0]![0]).toMatchObject({ kind: 'finished_receipt', order: 4, production_lot: 7, qty: '2', bin: null, supplier_ref: null });
    await waitFor(() => expect(lots).toBe(before + 1));
    expect((screen.getByLabelText('Партия после ОТК') as HTMLSelectElement).value).toBe('');
    expect((screen.getByLabelText('Производственный заказ') as HTMLInputElement).value).toBe('Определится по выбранной партии');
    cleanup();
  });
});
