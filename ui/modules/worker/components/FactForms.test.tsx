import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QUEUE_TEXT, quarantineKey, queueKey } from '../../../frame/journal/offlineQueue';
import type { Operation } from '../api';
import { FORM_TEXT } from '../texts';
import { FactForms } from './FactForms';

const op: Operation = {
  id: 20, order_number: 'ЗП-1', title: 'Токарная', product_name: 'Вал', status: 'in_progress', work_center: null,
  planned_min: 60, actual_min: null, quantities: { good: '0', scrap: '0', in_work: '5' }, assigned_for_at: null, open_alarms: 0,
};

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
});
afterEach(cleanup);

function recordScrap() {
  render(<FactForms op={op} user={7} organization={1} onApplied={() => {}} onDirty={() => {}} />);
  const form = screen.getByRole('region', { name: FORM_TEXT.scrap });
  const [qty, reason] = form.querySelectorAll('input');
  fireEvent.change(qty!, { target: { value: '1,5' } });
  fireEvent.change(reason!, { target: { value: 'Скол на торце' } });
  fireEvent.click(screen.getByRole('button', { name: FORM_TEXT.recordScrap }));
  return { qty: qty!, reason: reason! };
}

describe('fact forms', () => {
  it('clear the input once the fact is queued, and keep it when the queue refused to store it', async () => {
    const queued = recordScrap();
    await screen.findByText(FORM_TEXT.savedOffline);
    expect([queued.qty.value, queued.reason.value]).toEqual(['', '']);
    const actions = JSON.parse(localStorage.getItem(queueKey(7, 1))!);
    expect(actions).toMatchObject([{ action_type: 'quantity_fact', payload: { step_id: 20, kind: 'scrap', qty: '1.5', reason: 'Скол на торце' } }]);
    cleanup();

    // A damaged quarantine blocks every write of the queue: nothing is stored, so nothing typed may go.
    localStorage.clear();
    localStorage.setItem(quarantineKey(7, 1), '{broken');
    const refused = recordScrap();
    await screen.findByText(QUEUE_TEXT.quarantineDamaged);
    expect([refused.qty.value, refused.reason.value]).toEqual(['1.5', 'Скол на торце']);
    expect(localStorage.getItem(queueKey(7, 1))).toBeNull();
  });
});
