import { describe, expect, it, vi } from 'vitest';
import { cardLink, defaultCard, lineBodies, validate, type CardChoice, type Form } from './lines';
import { sendLines } from './send';

const card = (id: number, over: Partial<CardChoice> = {}): CardChoice => ({ id, product: 7, code: 'ТК-1', version: 1, status: 'published', ...over });

describe('default card of a product', () => {
  it.each([
    ['one published card', [card(3)], 3],
    ['the highest version of the only code', [card(3, { version: 2 }), card(4, { version: 5 }), card(5, { version: 3 })], 4],
    ['the highest id among equal versions', [card(8, { version: 2 }), card(9, { version: 2 })], 9],
    ['none with two published codes', [card(3), card(4, { code: 'ТК-2', version: 4 })], null],
    ['drafts, reviews and archives do not count', [card(3, { version: 1 }), card(4, { version: 9, status: 'draft' }), card(5, { code: 'ТК-2', status: 'archived' })], 3],
    ['an inactive published card does not count', [card(3, { version: 1 }), card(4, { version: 2, is_active: false })], 3],
    ['another product\'s cards do not count', [card(3), card(4, { product: 8, code: 'ТК-2' })], 3],
    ['none without a published card', [card(3, { status: 'review' })], null],
  ])('%s', (_name, cards, expected) => {
    expect(defaultCard(cards, 7)).toBe(expected);
  });

  it('links each unfinished card by its state', () => {
    expect([card(1, { status: 'draft' }), card(2, { status: 'review' }), card(3, { status: 'archived' }), card(4, { is_active: false })]
      .map((c) => cardLink(c).label))
      .toEqual(['Черновик: открыть и опубликовать', 'На согласовании: открыть', 'Архив', 'Опубликована, неактивна']);
    expect(cardLink(card(12, { status: 'draft' })).href).toBe('/tech-cards?card=12&from=onboarding');
  });
});

const INVALID = 'Укажите название, срок, количество и опубликованный маршрут изделия выбранного завода.';
const products = [{ id: 7, code: 'V', name: 'Вал' }, { id: 8, code: 'K', name: 'Колесо' }];
const cards = [card(3), card(4, { product: 8, site: 2 }), card(5, { status: 'draft' })];
const form = (over: Partial<Form> = {}): Form => ({ name: 'Валы на склад', due: '2027-01-20', site: 1, lines: [{ product: 7, qty: '2', card: 3 }], ...over });

describe('dialog validation', () => {
  it.each<[string, Form, number | null]>([
    ['no name', form({ name: '  ' }), null],
    ['no date', form({ due: '' }), null],
    ['an impossible date', form({ due: '2027-02-30' }), null],
    ['no plant', form({ site: null }), null],
    ['a zero quantity', form({ lines: [{ product: 7, qty: '0', card: 3 }] }), null],
    ['a negative quantity', form({ lines: [{ product: 7, qty: '-1', card: 3 }] }), null],
    ['four decimals', form({ lines: [{ product: 7, qty: '1.0001', card: 3 }] }), null],
    ['a line without a card', form({ lines: [{ product: 7, qty: '1', card: 3 }, { product: 7, qty: '1', card: null }] }), null],
    ['a card of another product', form({ lines: [{ product: 8, qty: '1', card: 3 }] }), null],
    ['a draft card', form({ lines: [{ product: 7, qty: '1', card: 5 }] }), null],
    ['a card of another plant', form({ lines: [{ product: 8, qty: '1', card: 4 }] }), null],
    ['a product the plant does not offer', form({ lines: [{ product: 9, qty: '1', card: 3 }] }), null],
    ['another plant than the dialog\'s', form({ site: 2 }), 1],
  ])('refuses %s', (_name, f, plant) => {
    expect(validate(f, cards, products, plant)).toBe(INVALID);
  });

  it.each<[string, Form, number | null]>([
    ['the organisation\'s lines', form({ lines: [{ product: 7, qty: '0.01', card: 3 }, { product: 8, qty: '3', card: 4 }], site: 2 }), null],
    ['a plant\'s line with a decimal comma', form({ lines: [{ product: 7, qty: '2,5', card: 3 }] }), 1],
  ])('accepts %s', (_name, f, plant) => {
    expect(validate(f, cards, products, plant)).toBeNull();
  });

  it('numbers lines under the group prefix and marks each as a line of the group', () => {
    const group = '0f1e2d3c-aaaa-4bbb-8ccc-123456789abc';
    const bodies = lineBodies(form({ name: ' Валы ', lines: [{ product: 7, qty: '2,5', card: 3 }, { product: 8, qty: '1', card: 4 }] }), group, 1);
    expect(bodies.map((b) => [b.number, b.qty, b.customer_name, b.site])).toEqual([['ПЛ-0f1e2d3c-1', '2.5', 'Валы', 1], ['ПЛ-0f1e2d3c-2', '1', 'Валы', 1]]);
    expect(bodies[1]!.notes.split('\n')[0]).toBe('QOR_PLAN_GROUP_V1');
    expect(JSON.parse(bodies[1]!.notes.split('\n')[1]!)).toEqual({ id: group, title: 'Валы', line: 2, total: 2, source: 'planning-page' });
  });
});

describe('lines sent one by one', () => {
  const group = 'abcdef12-0000-4000-8000-000000000000';
  const bodies = lineBodies(form({ lines: [1, 2, 3].map(() => ({ product: 7, qty: '2.50', card: 3 })) }), group, 1);
  const echo = (id: number, over: Record<string, unknown> = {}) => (b: (typeof bodies)[number]) => ({ ...b, id, qty: '2.5', steps: [{ id: 1 }], ...over });

  it('stops at the failed second line of three: 1/3 confirmed and the third never sent', async () => {
    const post = vi.fn()
      .mockImplementationOnce(async (b) => echo(11)(b))
      .mockImplementationOnce(async () => { throw new Error('Для заказа нужен опубликованный маршрут.'); })
      .mockImplementation(async (b) => echo(13)(b));
    const result = await sendLines(bodies, group, { post, read: vi.fn(), context: () => 'o:1', plant: false });
    expect(result).toEqual({
      ok: false, ids: [11],
      text: 'Для заказа нужен опубликованный маршрут. Подтверждено строк: 1/3. Проверьте заказы с префиксом ПЛ-abcdef12 в составе плана. '
        + 'Повторная отправка отключена, чтобы не создать дубликаты.',
    });
    expect(post).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['an answer without an id', echo(0), async () => ({}), 'Ответ создания заказа не подтвердил номер нового заказа.', 0],
    ['a plant answer naming another plant', echo(11, { site: 2 }), async () => ({}), 'Ответ создания заказа не подтвердил выбранный завод.', 0],
    ['a fresh read without steps', echo(11), async () => echo(11, { steps: [] })(bodies[0]!), 'Свежее чтение заказа не подтвердило сохранение.', 0],
    ['a fresh read with other notes', echo(11), async () => echo(11, { notes: '' })(bodies[0]!), 'Свежее чтение заказа не подтвердило сохранение.', 0],
  ])('refuses %s', async (_name, answer, read, message, done) => {
    const result = await sendLines(bodies, group, { post: async (b) => answer(b), read, context: () => 'o:1', plant: true });
    expect(result.ok).toBe(false);
    expect(!result.ok && result.text.startsWith(`${message.replace(/\.$/, '')}. Подтверждено строк: ${done}/3.`)).toBe(true);
  });

  it('confirms a plant line whose answer writes the quantity with trailing zeros', async () => {
    let n = 10;
    const result = await sendLines(bodies, group, {
      post: async (b) => echo(++n, { qty: '2.500' })(b), read: async (id) => echo(id)(bodies[id - 11]!), context: () => 'o:1', plant: true,
    });
    expect(result).toEqual({ ok: true, ids: [11, 12, 13] });
  });

  it('stops when the organisation or session changes between lines', async () => {
    let context = 'o:1';
    const post = vi.fn(async (b) => {
      context = 'o:2';
      return echo(11)(b);
    });
    const result = await sendLines(bodies, group, { post, read: vi.fn(), context: () => context, plant: false });
    expect(!result.ok && result.text.startsWith('Контекст изменился. Проверьте уже отправленные заказы. Подтверждено строк: 0/3.')).toBe(true);
    expect(post).toHaveBeenCalledTimes(1);
  });
});
