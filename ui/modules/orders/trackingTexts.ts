// Texts of the tracking centre.
import { ApiError } from '../../frame/api/client';

export const CENTRE_TEXT = {
  title: 'Все заказы',
  listRefused: 'Список заказов не соответствует выбранному предприятию или формату API. Данные не показаны.',
  duplicates: 'Сервер вернул повторяющиеся заказы. Обновите список.',
  search: 'Найти заказ',
  searchLabel: 'Номер или изделие',
  placeholder: 'Например, PR-2041',
  back: 'Назад',
  next: 'Далее',
  none: 'Заказов нет',
  noneNote: 'В допущенном списке этого предприятия нет заказов.',
  noMatch: 'По этому запросу заказов нет. Попробуйте другой номер или название.',
  notListed: 'Указанный заказ недоступен в текущем списке.',
  badPlant: 'Выберите доступный завод. Область данных не подтверждена.',
} as const;

export const REASONS: Record<string, string> = {
  no_order_occurrence_snapshot_or_execution_links: 'Нет снимка вхождений состава и связей с исполнением компонентов.',
  requires_quantity_location_ledger: 'Нет количественного журнала физического местонахождения.',
  component_execution_not_linked: 'Исполнение компонента не связано с этим заказом.',
  published_baseline_and_approved_weights_required: 'Не выбрана опубликованная базовая версия и не утверждены веса операций.',
  assembly_progress_method_not_approved: 'Метод расчёта готовности сборки ещё не утверждён.',
};
export const reasonText = (code: string): string => REASONS[code] ?? 'Причина не распознана этой версией клиента. Показатель не подтверждён.';

/** The text of a failed read of the list (`card` false) or of the card. */
export function centreError(error: unknown, card: boolean, plant: boolean): string {
  const status = error instanceof ApiError ? error.status : null;
  if (status === 403) {
    return plant
      ? 'Нет доступа к заказам выбранного завода. Проверьте текущие полномочия.'
      : 'Нет доступа к полному заказному представлению. Нужны полномочия на всё предприятие; доступ только к участку или своим заданиям недостаточен.';
  }
  if (card && status === 404) {
    return 'Заказное представление недоступно: в этой версии API модуль может быть ещё не установлен либо заказ не найден или недоступен. Это не означает отсутствие фактов. Уточните версию API и права у администратора.';
  }
  if (card && status === 400) {
    return 'Сервер отклонил запрос представления. Возможно, заказ превышает лимит первой версии. Данные не обрезаны; уточните причину у администратора.';
  }
  if (error instanceof Error && error.message && status === null && !(error instanceof TypeError)) return error.message;
  return 'Не удалось загрузить данные. Проверьте соединение и повторите чтение; производственные записи не изменялись.';
}
