import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Need } from '../types';
import { NeedsQueue } from './NeedsQueue';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const need = (expected_date: string): Need => ({
  id: 1, status: 'open', status_label: 'Открыта', calculation_version: 3, reason: 'Заказ', order_number: 'З-1', material: 5,
  material_code: 'M-5', material_name: 'Пруток', need_by: '2026-12-20', gross_qty: '10', covered_stock_qty: '0', covered_supply_qty: '10',
  shortage_qty: '0', unit: 'кг', coverage: [{ kind: 'purchase', expected_date } as Need['coverage'][number]],
});

describe('needs queue', () => {
  // 01:30 in Moscow on the 16th is still the 15th in UTC, in Los Angeles and on most devices west of Moscow.
  it.each([
    ['due yesterday in Moscow', 'Europe/Moscow', '2026-12-15', 'Риск: поставка просрочена'],
    ['due today in Moscow', 'Europe/Moscow', '2026-12-16', 'Ожидаемое покрытие не подтверждено'],
    ['due today in Los Angeles', 'America/Los_Angeles', '2026-12-15', 'Ожидаемое покрытие не подтверждено'],
  ])('judges a supply %s against the organisation day', (_name, zone, date, status) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2026, 11, 15, 22, 30));
    render(<NeedsQueue needs={[need(date)]} canRefresh={false} refreshing={false} onRefresh={() => undefined} timezone={zone} />);
    expect(screen.getByText(`${status} · версия 3`)).toBeTruthy();
  });
});
