import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../../frame/api/client';
import type { AndonSignal, Buffer, WipLot } from '../api';
import { WipAndonPage } from './WipAndonPage';

const reads = vi.hoisted(() => ({
  lots: vi.fn<() => Promise<WipLot[]>>(),
  signals: vi.fn<() => Promise<AndonSignal[]>>(),
  buffers: vi.fn<() => Promise<Buffer[]>>(),
  step: vi.fn<() => Promise<void>>(),
}));
vi.mock('../../../frame/session/SessionProvider', () => ({ useAuth: () => ({ me: { id: 1 }, orgId: 1 }) }));
vi.mock('../api', async (original) => ({
  ...(await original<typeof import('../api')>()),
  readLots: reads.lots,
  readSignals: reads.signals,
  readBuffers: reads.buffers,
  stepSignal: reads.step,
}));

const lot: WipLot = { id: 1, order_number: 'ЗП-1', location_name: 'T01', qty: '2', label_code: 'L-1', age_hours: 3 };
const signal: AndonSignal = { id: 1, title: 'Нет заготовок', status: 'open', escalate_after_min: 30, escalated: false, created_at: new Date().toISOString() };
const buffer: Buffer = { work_center: 1, code: 'T01', name: 'Токарный', occupied: '2', free: null, cap: null, rows: [] };

afterEach(cleanup);

beforeEach(() => {
  reads.lots.mockResolvedValue([lot]);
  reads.signals.mockResolvedValue([signal]);
  reads.buffers.mockResolvedValue([buffer]);
});

const show = () => render(<MemoryRouter initialEntries={['/wip-andon']}><WipAndonPage /></MemoryRouter>);
const region = (name: string) => screen.queryByRole('region', { name });

describe('work in progress screen', () => {
  it('shows the panels only when all three reads succeed', async () => {
    show();
    await screen.findByRole('region', { name: 'Какие партии ждут дольше' });
    expect(region('Буферы участков')).not.toBeNull();
    expect(region('Время сигналов Andon')).not.toBeNull();
  });

  it.each([
    ['a server failure keeps the signals read before', new ApiError('Сервис недоступен.', 503), true],
    ['a refusal of access clears them', new ApiError('Недостаточно прав.', 403), false],
  ])('after a command, %s; the panels hide either way', async (_name, error, kept) => {
    reads.step.mockResolvedValue(undefined);
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Принять в работу' }));
    reads.signals.mockRejectedValue(error);
    await screen.findByText(`Команда подтверждена, но состояние не обновлено. ${error.message.replace(/\.$/, '')}.`);
    screen.getByText(`Сигналы: ${error.message.replace(/\.$/, '')}. Успешно прочитанные разделы сохранены; данные с ошибкой могли устареть.`);
    expect(region('Какие партии ждут дольше')).toBeNull();
    expect(region('Активное НЗП')).not.toBeNull();
    expect(region('Andon') !== null).toBe(kept);
  });

  it('disables the signal commands while offline', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    show();
    await screen.findByText('Нет соединения. Ранее прочитанные сведения могут быть неактуальны.');
    await waitFor(() => expect((screen.getByRole('button', { name: 'Принять в работу' }) as HTMLButtonElement).disabled).toBe(true));
  });
});
