import { afterEach, describe, expect, it, vi } from 'vitest';
import { confirmLocalCommandLoss, eraseLocalEntries, lossQuestion, pendingLocalCommands, setLossAsker, surveyJournal, LOSS_TEXT } from './localCommands';

const STOCK_KEY = 'qor-online-stock-intent:7:1:0f8fad5b-d9cb-469f-a165-70867728950e';
const stockIntent = JSON.stringify({
  version: 1, actor: 7, organization: 1, id: '0f8fad5b-d9cb-469f-a165-70867728950e', mode: 'inventory', attempts: 1,
  created: '2026-03-01T07:00:00.000Z',
  body: { organization: 1, warehouse: 3, bin: null, item: 4, counted_qty: '5', reason: 'Пересчёт', idempotency_key: '0f8fad5b-d9cb-469f-a165-70867728950e' },
});
const readyQueue = JSON.stringify([{ client_id: 'c-1', action_type: 'step_start', payload: {}, created_at: 'x', device_label: 'tablet-rm', status: 'pending' }]);

const KEYS = [
  'qor_offline_queue:7:main',
  'qor_offline_quarantine:7:main',
  'qor-worker-mobile:7:tasks',
  'qor-mobile-mode:7:',
  'qor_offline_queue:77:main',
  'qor_stock_intent:7:v1:',
  'qor-design-theme',
];

afterEach(() => {
  window.localStorage.clear();
  setLossAsker(null);
});

describe('erasing a user\'s local entries', () => {
  it.each([
    ['sign-out or account switch', { queue: true, quarantine: true, mobileMode: true }, ['qor_offline_queue:77:main', 'qor_stock_intent:7:v1:', 'qor-design-theme']],
    ['end of session', { queue: false, quarantine: false, mobileMode: true }, ['qor_offline_queue:7:main', 'qor_offline_quarantine:7:main', 'qor_offline_queue:77:main', 'qor_stock_intent:7:v1:', 'qor-design-theme']],
  ])('%s', (_name, scope, kept) => {
    KEYS.forEach((key) => window.localStorage.setItem(key, 'x'));
    eraseLocalEntries(7, scope);
    const left = Array.from({ length: window.localStorage.length }, (_, i) => window.localStorage.key(i)).sort();
    expect(left).toEqual([...kept].sort());
  });

  it('keeps stock intents through a sign-out', () => {
    window.localStorage.setItem(STOCK_KEY, stockIntent);
    eraseLocalEntries(7, { queue: true, quarantine: true, mobileMode: true });
    expect(surveyJournal(7)).toMatchObject({ stock: 'some', count: 1 });
  });
});

describe('the loss question', () => {
  it('asks about one ready action; a refusal keeps the queue', async () => {
    window.localStorage.setItem('qor_offline_queue:7:1', readyQueue);
    const ask = vi.fn(async () => false);
    setLossAsker(ask);
    expect(await confirmLocalCommandLoss(7, 'выходе')).toBe(false);
    expect(ask).toHaveBeenCalledWith(
      'На устройстве для вашего аккаунта: к отправке 1; несовместимых записей 0. При выходе эти локальные команды исполнения и карантин будут удалены без возможности восстановления на устройстве. Сначала сохраните копию, если она нужна. Продолжить?',
    );
    expect(window.localStorage.getItem('qor_offline_queue:7:1')).toBe(readyQueue);
  });

  it('goes on without asking when nothing is stored for the user', async () => {
    window.localStorage.setItem('qor_offline_queue:8:1', readyQueue);
    window.localStorage.setItem('qor-plan-composition:v1:7:1:p', JSON.stringify({ status: 'complete' }));
    const ask = vi.fn(async () => false);
    setLossAsker(ask);
    expect(await confirmLocalCommandLoss(7, 'смене аккаунта')).toBe(true);
    expect(ask).not.toHaveBeenCalled();
  });

  it.each([
    ['a stock intent', STOCK_KEY, stockIntent, [LOSS_TEXT.stock]],
    ['an unreadable stock intent', STOCK_KEY, '{', [LOSS_TEXT.stock]],
    ['a counter reading', 'qor-counter-reading-intent:7:1:3', '{"version":1}', [LOSS_TEXT.counters]],
    ['an unreadable counter reading', 'qor-counter-reading-intent:7:1:3', 'oops', [LOSS_TEXT.countersUnreadable]],
    ['a machine record', 'qor-machine-intent:7:1:equipment:4', '{"version":1}', [LOSS_TEXT.machines]],
    ['an order command of unknown outcome', 'qor-order-command:v1:7:1:k', '{"state":"unknown"}', [LOSS_TEXT.histories]],
    ['an unreadable creation history', 'qor-catalog-create:v1:7:1:k', '[', [LOSS_TEXT.historiesUnreadable]],
  ])('names %s', (_name, key, text, sentences) => {
    window.localStorage.setItem(key, text);
    const question = lossQuestion(surveyJournal(7), 'смене пароля и выходе')!;
    expect(question).toContain('При смене пароля и выходе');
    expect(question.endsWith(`${sentences.join('')} Продолжить?`)).toBe(true);
  });

  it('gives a revision that changes with any entry of the user', async () => {
    window.localStorage.setItem('qor_offline_queue:7:1', readyQueue);
    const first = await pendingLocalCommands(7);
    expect((await pendingLocalCommands(7)).revision).toBe(first.revision);
    window.localStorage.setItem('qor-machine-intent:7:1:equipment:4', '{}');
    expect((await pendingLocalCommands(7)).revision).not.toBe(first.revision);
    window.localStorage.setItem('qor-design-theme', 'light');
    window.localStorage.setItem('qor-machine-intent:8:1:equipment:4', '{}');
    const second = await pendingLocalCommands(7);
    window.localStorage.setItem('qor-machine-intent:8:1:equipment:5', '{}');
    expect((await pendingLocalCommands(7)).revision).toBe(second.revision);
  });
});
