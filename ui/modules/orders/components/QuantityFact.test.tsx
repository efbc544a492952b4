import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TransportError } from '../../../frame/api/client';
import type { Step } from '../api';
import type { Lot } from '../lots/api';

vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => ({ me: { id: 7 }, orgId: 1 }) }));
vi.mock('../../../frame/workArea/WorkArea', () => ({ useFormReport: () => undefined }));
const sent = vi.hoisted(() => ({ fact: vi.fn(), enqueue: vi.fn() }));
vi.mock('../api', async (original) => ({ ...(await original<typeof import('../api')>()), sendQuantityFact: sent.fact }));
vi.mock('../../../frame/journal/offlineQueue', async (original) => ({ ...(await original<typeof import('../../../frame/journal/offlineQueue')>()), enqueueAction: sent.enqueue }));

import { QuantityFact, sourceLots } from './QuantityFact';

const zero = { input: '10', good: '0', scrap: '0', in_work: '10', available_to_transfer: '0' };
const step = { id: 31, name: 'Токарная', status: 'in_progress', quantities: zero, pull_authorized_qty: '0' } as unknown as Step;
const lot = (id: number, stepId: number | null, status: string): Lot => ({ id, code: `П-${id}`, qty: '5', status, step: stepId, parents: [] });
const lots = [lot(1, 31, 'wip'), lot(2, 31, 'done'), lot(3, 32, 'wip'), lot(4, 31, 'scrap'), lot(5, null, 'good')];

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

beforeEach(() => {
  localStorage.clear();
  sent.fact.mockReset();
  sent.enqueue.mockReset();
});
afterEach(cleanup);

describe('quantity fact source lot', () => {
  it('offers only lots standing at this step in a state a fact may name', () => {
    expect(sourceLots(lots, 31).map((l) => l.id)).toEqual([1, 4]);
    expect(sourceLots(null, 31)).toEqual([]);
  });

  it('sends the chosen lot and clears the choice once the fact is recorded', async () => {
    sent.fact.mockResolvedValue({});
    render(<QuantityFact organization={1} site={null} order={9} step={step} manager={false} lots={lots} onRecorded={() => undefined} />);
    type('Количество', '2');
    type('Исходная партия', '4');
    fireEvent.click(screen.getByRole('button', { name: 'Годное' }));
    await screen.findByText('Количественный факт записан');
    expect(sent.fact.mock.calls[0][3]).toMatchObject({ kind: 'good', qty: '2', source_lot: 4 });
    expect((screen.getByLabelText('Исходная партия') as HTMLSelectElement).value).toBe('');
  });
});

describe('a lost answer', () => {
  it.each([
    ['good', '', true],
    ['scrap', 'Сколы', true],
    ['scrap', '', false],
  ])('%s with reason "%s" goes to the device queue: %s', async (kind, reason, queued) => {
    sent.fact.mockRejectedValue(new TransportError(true, new TypeError('network')));
    sent.enqueue.mockResolvedValue(undefined);
    render(<QuantityFact organization={1} site={null} order={9} step={step} manager={false} lots={lots} onRecorded={() => undefined} />);
    type('Количество', '1');
    type('Причина недовыпуска', reason);
    const button = screen.getByRole('button', { name: kind === 'good' ? 'Годное' : 'Брак' });
    fireEvent.click(button);
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
    await waitFor(() => expect(screen.queryByRole(queued ? 'status' : 'alert')).not.toBeNull());
    expect(sent.enqueue).toHaveBeenCalledTimes(queued ? 1 : 0);
    if (queued) return;
    // Kept on the device: the repeat after the connection returns carries the same key.
    sent.fact.mockResolvedValue({});
    fireEvent.click(button);
    await screen.findByText('Количественный факт записан');
    expect(sent.fact.mock.calls[1][3].idempotency_key).toBe(sent.fact.mock.calls[0][3].idempotency_key);
  });
});
