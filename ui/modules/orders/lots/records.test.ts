import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, TransportError } from '../../../frame/api/client';
import {
  commandKey, listCommands, MAX_ATTEMPTS, pullReceiptValid, repeatCommand, startCommand, transferReceiptValid, validRecord,
  type OrderCommand, type Post,
} from './records';
import { recoveryLines, settledText } from './lines';
import { COMMAND_TEXT } from './texts';

const ID = '0b5e6c9a-2f41-4c7e-9d3a-5a1c2e7b8f90';
const scope = { actor: 7, organization: 1 };
const transferBody = (id = ID) => ({ idempotency_key: id, lot: 12, route_link: 3, qty: '2.5', notes: ' на обкатку\u00a0' });
const record = (over: Partial<OrderCommand> = {}): OrderCommand => ({
  actor: 7, organization: 1, order: 4, mode: 'transfer', target: 12, id: ID, created: '2026-12-14T10:00:00.000Z', attempts: 1,
  state: 'unknown', body: transferBody(), ...over,
});
const transferAnswer = (id = ID, over: Record<string, unknown> = {}) => ({
  id: 40, organization: 1, lot: 12, route_link: 3, idempotency_key: id, dispatched_by: 7, qty: '2.500', notes: 'на обкатку',
  status: 'in_transit', lot_code: 'Л-1', ...over,
});

// Web Locks as the browser grants them: one holder per name, the others wait in turn.
beforeEach(() => {
  const tails = new Map<string, Promise<unknown>>();
  Object.defineProperty(navigator, 'locks', {
    configurable: true,
    value: {
      request(name: string, _opts: unknown, work: () => Promise<unknown>) {
        const run = (tails.get(name) ?? Promise.resolve()).then(() => work());
        tails.set(name, run.catch(() => undefined));
        return run;
      },
    },
  });
});
afterEach(() => {
  window.localStorage.clear();
  Reflect.deleteProperty(navigator, 'locks');
});

describe('pull receipts', () => {
  const ok = { authorized_qty: '5', authorized_total: '10.5', repeated: false, step: 9 };
  it.each([
    ['the answer for the step', ok, true],
    ['a repeat', { ...ok, repeated: true }, true],
    ['the first batch equal to the total', { ...ok, authorized_total: '5.000' }, true],
    ['another step', { ...ok, step: 8 }, false],
    ['a zero batch', { ...ok, authorized_qty: '0.000' }, false],
    ['a total below the batch', { ...ok, authorized_total: '4.999' }, false],
    ['four decimals', { ...ok, authorized_qty: '5.0001' }, false],
    ['a number instead of a decimal text', { ...ok, authorized_qty: 5 }, false],
    ['a negative total', { ...ok, authorized_total: '-10' }, false],
    ['repeated as text', { ...ok, repeated: 'false' }, false],
    ['an extra member', { ...ok, order: 4 }, false],
    ['a missing member', { authorized_qty: '5', authorized_total: '5', step: 9 }, false],
  ])('%s: %s', (_name, answer, valid) => {
    expect(pullReceiptValid(answer, 9)).toBe(valid);
  });
});

describe('transfer receipts', () => {
  it.each([
    ['the transfer as sent, notes without the non-breaking space', {}, true],
    ['the quantity in another decimal form', { qty: '2.50' }, true],
    ['a delivered transfer', { status: 'received' }, true],
    ['notes with the blanks kept', { notes: ' на обкатку\u00a0' }, true],
    ['other notes', { notes: 'на обкатку!' }, false],
    ['another quantity', { qty: '2.501' }, false],
    ['another lot', { lot: 13 }, false],
    ['another route link', { route_link: 4 }, false],
    ['another key', { idempotency_key: '1b5e6c9a-2f41-4c7e-9d3a-5a1c2e7b8f90' }, false],
    ['another sender', { dispatched_by: 8 }, false],
    ['another organisation', { organization: 2 }, false],
    ['an unknown status', { status: 'lost' }, false],
    ['no id', { id: 0 }, false],
  ])('%s', (_name, over, valid) => {
    expect(transferReceiptValid(transferAnswer(ID, over), record())).toBe(valid);
  });
});

describe('order-command records', () => {
  const key = commandKey(7, 1, ID);
  it.each([
    ['an unknown transfer', record(), true],
    ['a pull', record({ mode: 'pull', target: 9, body: { idempotency_key: ID } }), true],
    ['a confirmed transfer with its receipt', record({ state: 'confirmed', receipt: transferAnswer() }), true],
    ['the last counted attempt', record({ attempts: MAX_ATTEMPTS }), true],
    ['one attempt past the last', record({ attempts: MAX_ATTEMPTS + 1 }), false],
    ['no attempt', record({ attempts: 0 }), false],
    ['a confirmed record without a receipt', record({ state: 'confirmed' }), false],
    ['a receipt on an unknown record', { ...record(), receipt: transferAnswer() }, false],
    ['a body key other than the id', record({ body: transferBody('1b5e6c9a-2f41-4c7e-9d3a-5a1c2e7b8f90') }), false],
    ['a transfer of a lot other than the target', record({ target: 13 }), false],
    ['a pull body with a quantity', record({ mode: 'pull', target: 9, body: { idempotency_key: ID, qty: '1' } as never }), false],
    ['a zero quantity', record({ body: { ...transferBody(), qty: '0' } }), false],
    ['notes over 4000 characters', record({ body: { ...transferBody(), notes: 'x'.repeat(4001) } }), false],
    ['an unknown mode', record({ mode: 'move' as never }), false],
    ['an extra member', { ...record(), version: 1 }, false],
    ['an unreadable time', record({ created: 'вчера' }), false],
  ])('%s', (_name, value, valid) => {
    expect(validRecord(value, key)).toBe(valid);
  });

  it('belongs under its own key only', () => {
    expect(validRecord(record(), commandKey(8, 1, ID))).toBe(false);
    expect(validRecord(record(), commandKey(7, 2, ID))).toBe(false);
  });

  it.each([
    ['an unparsable record', '{', COMMAND_TEXT.unreadable],
    ['an invalid record', JSON.stringify(record({ attempts: 1001 })), COMMAND_TEXT.damaged],
    ['an oversized record', JSON.stringify({ ...record(), pad: 'x'.repeat(24_000) }), COMMAND_TEXT.historyTooLarge],
  ])('stop every new command on %s', async (_name, text, message) => {
    window.localStorage.setItem(key, text);
    expect(() => listCommands(7, 1)).toThrow(message);
    const post: Post = async () => transferAnswer();
    await expect(startCommand(scope, 4, 'pull', 9, (id) => ({ idempotency_key: id }), post)).rejects.toThrow(message);
    expect(window.localStorage.getItem(key)).toBe(text);
  });
});

describe('lot commands', () => {
  const only = () => listCommands(7, 1);
  const transfer = (post: Post) => startCommand(scope, 4, 'transfer', 12, transferBody, post);
  const answering: Post = async (r) => transferAnswer(r.id);

  it('are confirmed by a matching receipt and kept as confirmed', async () => {
    const settled = await transfer(answering);
    expect(settled.record.state).toBe('confirmed');
    expect(only().map((l) => [l.record.state, l.record.attempts])).toEqual([['confirmed', 1]]);
  });

  it('keep a command whose answer was lost and refuse a new one for that lot until the repeat settles it', async () => {
    const sent: string[] = [];
    await expect(transfer(async (r) => {
      sent.push(r.id);
      throw new TransportError(true, new Error('cut'));
    })).rejects.toThrow(COMMAND_TEXT.unanswered);
    await expect(transfer(answering)).rejects.toThrow(COMMAND_TEXT.sameTarget);
    // Another lot is free.
    await startCommand(scope, 4, 'transfer', 13, (id) => ({ ...transferBody(id), lot: 13 }), async (r) => transferAnswer(r.id, { lot: 13 }));

    const [stored] = only().filter((l) => l.record.state === 'unknown');
    const settled = await repeatCommand(scope, stored!, async (r) => {
      sent.push(r.id);
      return transferAnswer(r.id);
    });
    expect(sent).toEqual([stored!.record.id, stored!.record.id]);
    expect(settled.record).toMatchObject({ state: 'confirmed', attempts: 2, body: stored!.record.body });
  });

  it.each([
    ['a refusal of the first attempt removes the record', 1, new ApiError('Передать можно не больше остатка партии: 2.', 409), 0],
    ['a refusal of a repeat keeps it', 2, new ApiError('Передать можно не больше остатка партии: 2.', 409), 1],
    ['a server failure of the first attempt keeps it', 1, new ApiError('Ошибка сервера.', 503), 1],
    ['an answer of another command keeps it', 1, null, 1],
  ])('%s', async (_name, attempt, error, left) => {
    const post: Post = async (r) => {
      if (error) throw error;
      return transferAnswer(r.id, { qty: '9' });
    };
    if (attempt === 1) {
      await expect(transfer(post)).rejects.toThrow();
    } else {
      await expect(transfer(async () => { throw new TransportError(true, null); })).rejects.toThrow();
      await expect(repeatCommand(scope, only()[0]!, post)).rejects.toThrow('Передать можно не больше остатка партии: 2.');
    }
    expect(only()).toHaveLength(left);
  });

  it('refuse a repeat at the last counted attempt and keep the record as it was', async () => {
    const key = commandKey(7, 1, ID);
    const text = JSON.stringify(record({ attempts: MAX_ATTEMPTS }));
    window.localStorage.setItem(key, text);
    let sent = 0;
    await expect(repeatCommand(scope, only()[0]!, async () => { sent += 1; return transferAnswer(); })).rejects.toThrow(COMMAND_TEXT.attemptsExhausted);
    expect(sent).toBe(0);
    expect(window.localStorage.getItem(key)).toBe(text);
    // The kept record still reads as valid: other lots and steps stay open.
    await startCommand(scope, 4, 'pull', 9, (id) => ({ idempotency_key: id }), async () => ({ authorized_qty: '5', authorized_total: '5', repeated: false, step: 9 }));
  });

  it('do not repeat a record changed since it was shown', async () => {
    await expect(transfer(async () => { throw new TransportError(true, null); })).rejects.toThrow();
    const shown = only()[0]!;
    window.localStorage.setItem(shown.key, JSON.stringify({ ...shown.record, attempts: 5 }));
    await expect(repeatCommand(scope, shown, answering)).rejects.toThrow(COMMAND_TEXT.changed);
  });

  it('in two tabs take turns: the second finds the first unknown and sends nothing', async () => {
    let release!: () => void;
    let sent = 0;
    const first = transfer(() => {
      sent += 1;
      return new Promise((_, reject) => { release = () => reject(new TransportError(true, null)); });
    });
    const second = transfer(async (r) => { sent += 1; return transferAnswer(r.id); });
    // The first holds the lock once its send is under way.
    await vi.waitFor(() => expect(sent).toBe(1));
    release();
    await expect(first).rejects.toThrow(COMMAND_TEXT.unanswered);
    await expect(second).rejects.toThrow(COMMAND_TEXT.sameTarget);
    expect(sent).toBe(1);
  });

  it('refuse to start without Web Locks', async () => {
    Reflect.deleteProperty(navigator, 'locks');
    await expect(transfer(answering)).rejects.toThrow('На этом устройстве недоступна безопасная координация команд между вкладками. Запрос не отправлен.');
    expect(window.localStorage.length).toBe(0);
  });
});

describe('what the card says about lot commands', () => {
  it.each([
    ['a transfer with notes', record(), ['Передача партии в путь · заказ №4', /Партия №12, маршрут №3, количество 2\.5\. Примечание: на обкатку\.$/]],
    ['a transfer with blank notes', record({ body: { ...transferBody(), notes: '\u00a0 \u3000' } }), ['Передача партии в путь · заказ №4', /Примечание: не указано\.$/]],
    ['a pull', record({ mode: 'pull', target: 9, body: { idempotency_key: ID } }),
      ['Разрешение следующей партии · заказ №4', /^Исходный запрос: .+\. Этап №9\. Количество определяет сервер по исходной команде\.$/]],
  ] as const)('%s', (_name, r, [title, detail]) => {
    const [first, second] = recoveryLines(r);
    expect(first).toBe(title);
    expect(second).toMatch(detail);
  });

  it('confirms a pull with the batch and the total the server sized', () => {
    const pull = record({ mode: 'pull', target: 9, body: { idempotency_key: ID } });
    expect(settledText({ record: pull, receipt: { authorized_qty: '5', authorized_total: '10.5', repeated: true, step: 9 } }))
      .toBe('Разрешение партии подтверждено: 5; всего разрешено 10.5.');
    expect(settledText({ record: record(), receipt: transferAnswer() as never })).toBe('Передача партии подтверждена сервером. Приёмка выполняется отдельно.');
  });
});
