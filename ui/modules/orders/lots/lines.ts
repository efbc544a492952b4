// The lines the order card shows for lot commands: a stored command of unknown outcome on the
// recovery card, and the confirmation of a settled one.

import { trimText } from '../../../frame/journal';
import type { OrderCommand, PullReceipt, Settled, TransferBody } from './records';
import { COMMAND_TEXT } from './texts';

export const time = (iso: string) => new Date(iso).toLocaleString('ru-RU');

/** What the recovery card says about one stored command of unknown outcome. */
export function recoveryLines(r: OrderCommand): string[] {
  if (r.mode === 'pull') {
    return [`Разрешение следующей партии · заказ №${r.order}`, `Исходный запрос: ${time(r.created)}. Этап №${r.target}. Количество определяет сервер по исходной команде.`];
  }
  const b = r.body as TransferBody;
  const notes = trimText(b.notes);
  return [
    `Передача партии в путь · заказ №${r.order}`,
    `Исходный запрос: ${time(r.created)}. Партия №${b.lot}, маршрут №${b.route_link}, количество ${b.qty}. Примечание: ${notes === '' ? 'не указано' : notes}.`,
  ];
}

export const settledText = (s: Settled) => {
  if (s.record.mode === 'transfer') return COMMAND_TEXT.transferDone;
  const r = s.receipt as PullReceipt;
  return COMMAND_TEXT.pullDone(r.authorized_qty, r.authorized_total);
};

