// Lines of the "Создать заказ" dialog, free of React: which card a product gets by default, which
// links lead to a product's unfinished cards, the validation of the form and the bodies sent per line.

import { CREATE_TEXT } from './texts';

export interface CardChoice {
  id: number;
  product: number;
  code: string;
  version: number;
  status: string;
  is_active?: boolean;
  /** The plant the card belongs to; null or absent for the organisation's cards. */
  site?: number | null;
}

export interface ProductChoice {
  id: number;
  code: string;
  name: string;
}

export interface Line {
  product: number | null;
  qty: string;
  card: number | null;
}

export interface Form {
  name: string;
  due: string;
  /** The plant the orders are made at. */
  site: number | null;
  lines: Line[];
}

export const isUsable = (c: CardChoice): boolean => c.status === 'published' && c.is_active !== false;

/** The cards a line of this product may take. */
export const publishedCards = (cards: CardChoice[], product: number | null): CardChoice[] =>
  product === null ? [] : cards.filter((c) => c.product === product && isUsable(c));

/**
 * The card a product gets when chosen: with one published code, its highest version (then the highest id);
 * with several codes, none, since the route must be chosen.
 */
export function defaultCard(cards: CardChoice[], product: number | null): number | null {
  const usable = publishedCards(cards, product);
  if (new Set(usable.map((c) => c.code)).size !== 1) return null;
  return [...usable].sort((a, b) => b.version - a.version || b.id - a.id)[0]!.id;
}

export const cardLabel = (c: CardChoice): string => `${c.code} · версия ${c.version}`;

/** The link of a card that is not yet usable for an order, named by its state. */
export function cardLink(c: CardChoice): { href: string; label: string } {
  const label = c.status === 'draft' ? 'Черновик: открыть и опубликовать'
    : c.status === 'review' ? 'На согласовании: открыть'
      : c.status === 'archived' ? 'Архив'
        : c.status === 'published' ? 'Опубликована, неактивна' : c.status;
  return { href: `/tech-cards?card=${c.id}&from=onboarding`, label };
}

export const createCardLink = (product: number): string => `/tech-cards?create=${product}&from=onboarding`;

const DATE = /^\d{4}-\d{2}-\d{2}$/;
const isDate = (s: string) => DATE.test(s) && new Date(`${s}T00:00:00Z`).toISOString().slice(0, 10) === s;
const QTY = /^\d{1,12}(\.\d{1,3})?$/;

/** A positive quantity of at most three decimals, written with a point; null otherwise. */
export function quantity(text: string): string | null {
  const t = text.trim().replace(',', '.');
  return QTY.test(t) && Number(t) > 0 ? t : null;
}

/**
 * The form may be sent: a name, a date, a plant, and every line with a positive quantity and a published
 * card of its product (for a plant, one of that plant's products and cards). Returns the refusal or null.
 */
export function validate(form: Form, cards: CardChoice[], products: ProductChoice[], plant: number | null): string | null {
  const known = new Set(products.map((p) => p.id));
  const ok = form.name.trim() !== '' && isDate(form.due) && form.site !== null && form.lines.length > 0
    && (plant === null || form.site === plant)
    && form.lines.every((l) => {
      const card = cards.find((c) => c.id === l.card);
      return l.product !== null && known.has(l.product) && quantity(l.qty) !== null && card !== undefined && card.product === l.product
        && isUsable(card) && (card.site == null || card.site === form.site);
    });
  return ok ? null : CREATE_TEXT.invalid;
}

export const groupPrefix = (group: string): string => `ПЛ-${group.slice(0, 8)}`;

/** The grouped-line marker the plan page reads back from an order's notes. */
export function groupNotes(group: string, title: string, line: number, total: number): string {
  return `QOR_PLAN_GROUP_V1\n${JSON.stringify({ id: group, title, line, total, source: 'planning-page' })}`;
}

export interface LineBody {
  organization: number;
  site?: number;
  number: string;
  product: number;
  tech_card: number;
  qty: string;
  due_date: string;
  customer_name: string;
  notes: string;
  materialize: true;
}

/** The bodies of all lines, numbered from 1 under the group's prefix. */
export function lineBodies(form: Form, group: string, organization: number): LineBody[] {
  const title = form.name.trim();
  return form.lines.map((l, i) => ({
    organization,
    ...(form.site === null ? {} : { site: form.site }),
    number: `${groupPrefix(group)}-${i + 1}`,
    product: l.product!,
    tech_card: l.card!,
    qty: quantity(l.qty)!,
    due_date: form.due,
    customer_name: title,
    notes: groupNotes(group, title, i + 1, form.lines.length),
    materialize: true,
  }));
}

/** A decimal without the trailing zeros of its fraction: "2.500" and "2.5" are one quantity. */
export const plainQty = (q: string): string => (q.includes('.') ? q.replace(/0+$/, '').replace(/\.$/, '') : q);

/** A plant's answer or fresh read says what was sent. */
export function sameAsSent(answer: Record<string, unknown>, body: LineBody): boolean {
  const keys = ['organization', 'site', 'number', 'product', 'tech_card', 'due_date', 'customer_name', 'notes'] as const;
  return keys.every((k) => answer[k] === body[k]) && typeof answer.qty === 'string' && plainQty(answer.qty) === plainQty(body.qty);
}

export const failureText = (message: string, done: number, total: number, group: string): string =>
  `${message.replace(/\.$/, '')}. Подтверждено строк: ${done}/${total}. Проверьте заказы с префиксом ${groupPrefix(group)} в составе плана. `
  + 'Повторная отправка отключена, чтобы не создать дубликаты.';
