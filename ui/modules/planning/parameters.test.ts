import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError, TransportError } from '../../frame/api/errors';
import type { Order } from './api';
import { intentKey, savePlantParameters } from './parameters';

const sent = vi.hoisted(() => ({ patch: vi.fn<(path: string, init?: RequestInit) => Promise<unknown>>() }));
vi.mock('../../frame/api/client', async (original) => ({
  ...(await original<typeof import('../../frame/api/client')>()),
  api: sent.patch,
}));

afterEach(() => window.sessionStorage.clear());

const order = {
  id: 3, site: 1, due_date: null, priority: 10, urgency: 10, planning_parameters_revision: 'a'.repeat(64), can_manage_planning_parameters: true,
} as Order;
const scope = { organization: 1, site: 1 };
const held = () => window.sessionStorage.getItem(intentKey(7, 1, 1));

describe('plant order parameters', () => {
  it.each([
    ['a stale revision refused with 409', new ApiError('Параметры заказа уже изменены. Перечитайте заказ.', 409), false],
    ['a validation refusal', new ApiError('Поле «priority»: ожидается целое число от 0 до 32767.', 400), false],
    ['a lost answer', new TransportError(true, new Error('reset')), true],
    ['a server failure', new ApiError('Сервис недоступен.', 503), true],
  ])('%s: the intent is kept only while the outcome is unknown', async (_name, error, kept) => {
    sent.patch.mockRejectedValueOnce(error);
    await expect(savePlantParameters(7, scope, 5, order, { due_date: null, priority: 10, urgency: 9 })).rejects.toBe(error);
    expect(held() !== null).toBe(kept);
  });
});
