import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => ({ me: { id: 7 }, orgId: 1 }) }));
vi.mock('./FactForms', () => ({ FactForms: () => null }));
const service = vi.hoisted(() => ({ readStepExtras: vi.fn(), readMachine: vi.fn(), readMeters: vi.fn() }));
vi.mock('../extras/api', async (original) => ({ ...(await original<typeof import('../extras/api')>()), ...service }));

import type { Operation, OperationDetail } from '../api';
import { DOC_TEXT } from '../extras/texts';
import { CARD_TEXT } from '../texts';
import { OperationCard } from './OperationCard';

afterEach(cleanup);

const row: Operation = {
  id: 20, order_number: 'ЗП-1', title: 'Токарная', product_name: 'Вал', status: 'in_progress', work_center: 'Токарный участок',
  planned_min: 60, actual_min: 10, quantities: { good: '1', scrap: '0', in_work: '4' }, assigned_for_at: null, open_alarms: 0,
};
const machine = { id: 3, code: 'T01', name: 'Haas ST-20', model: 'ST-20', inventory_number: 'ИНВ-1003' };
const standard = { code: 'СТР-012', version: 3, title: 'Токарная обработка', summary: '' };
const detail = (equipment: OperationDetail['equipment']): Operation & OperationDetail => ({
  ...row, movement: '', operation_notes: '', equipment, requires_input_lot: false, input_lots: [], standard,
});

function show(op: Operation & Partial<OperationDetail>, equipment: OperationDetail['equipment']) {
  service.readStepExtras.mockResolvedValue({ equipment, self_checks: [], documents: [], standard, lots: [], machine: null });
  service.readMachine.mockResolvedValue({ step: 20, equipment: equipment?.id ?? null, sequence: 0, observations: [] });
  service.readMeters.mockResolvedValue([]);
  render(<OperationCard op={op} organization={1} user={7} online onApplied={() => {}} onDirty={() => {}} onClose={() => {}} />);
}

describe('operation card', () => {
  it.each([
    ['with a machine', detail(machine), machine, { identity: 1, none: 0 }],
    ['without a machine', detail(null), null, { identity: 0, none: 1 }],
    // A cached list row carries no machine data: the card claims nothing about it.
    ['from a cached row', row, machine, { identity: 0, none: 0 }],
  ] as const)('names the machine and the standard once %s', async (_, op, equipment, expected) => {
    show(op, equipment);
    await screen.findByText(DOC_TEXT.none);
    expect(screen.queryAllByText(/T01 · Haas ST-20/)).toHaveLength(expected.identity);
    expect(screen.queryAllByText(CARD_TEXT.noMachine)).toHaveLength(expected.none);
    expect(screen.queryAllByText(/^Стандарт СТР-012 · версия 3$/)).toHaveLength('standard' in op ? 1 : 0);
  });
});
