// Texts and labels of the order screens.

export const STATUS_LABEL: Record<string, string> = {
  draft: 'Черновик',
  planned: 'В плане',
  queue: 'Очередь',
  in_progress: 'В работе',
  done: 'Готово',
  blocked: 'Заблокировано',
  scrap: 'Брак',
  cancelled: 'Отменён',
};

export const statusLabel = (status: string): string => STATUS_LABEL[status] ?? status;

export const COLUMNS = [
  ['queue', 'Очередь'],
  ['in_progress', 'В работе'],
  ['blocked', 'Блокеры'],
  ['done', 'Готово'],
] as const;
export type ColumnKey = (typeof COLUMNS)[number][0];

/** Order statuses the board can be filtered by, with their list labels. */
export const ORDER_STATUS_FILTER: Record<string, string> = {
  draft: 'Черновики',
  planned: 'Запланированы',
  in_progress: 'В работе',
  done: 'Завершены',
  cancelled: 'Отменены',
};

export const BOARD_TEXT = {
  title: 'Цеховой контур',
  summary: 'Состояние операций',
  kanbanRefused: 'Ответ канбана не подтверждён.',
  kanbanOtherPlant: 'Канбан другого завода не принят.',
  ordersOtherPlant: 'Заказы другого завода не приняты.',
  staleSuffix: ' Показаны ранее загруженные заказы; они могли устареть.',
  unreadSuffix: ' Список не прочитан.',
  offline: 'Нет соединения. Новое чтение недоступно.',
  refresh: 'Обновить',
  filterNote: 'Отобрано по статусу самого заказа. Это не колонка канбана по состоянию шагов.',
  filterEmpty: 'Заказов с этим статусом нет.',
  allColumns: 'Все колонки канбана',
  open: 'Открыть заказ ↗',
  qtyLabel: 'Количество заказа',
  priorityLabel: 'Приоритет',
  backNote: 'Колонка показывает состояние шагов; разрешение выпуска проверяется отдельно.',
  toSteps: 'Перейти к операциям',
} as const;

export const CARD_TEXT = {
  loading: 'Загрузка заказа…',
  otherOrder: 'Ответ не подтвердил выбранный заказ.',
  noCustomer: 'Без клиента',
  basis: 'Основание задания',
  versionUnfixed: 'версия не зафиксирована',
  legacyLead: 'Исторический заказ: количественная прослеживаемость ',
  legacyLimited: 'ограничена прежней моделью',
  legacyUnconfirmed: 'не подтверждена',
  legacyTail: '. Не считайте его партии полноценным native-фактом.',
  route: 'Зафиксированный маршрут производства',
  assignment: 'Назначение исполнителя',
  noPeople: 'Нет доступных исполнителей для участка.',
  retryPeople: 'Повторить список исполнителей',
  start: 'Старт',
  finish: 'Готово',
  block: 'Заблокировать этап',
  blockTitle: 'Проблема на шаге',
  assigned: 'Исполнитель назначен, смена и допуски проверены',
  finished: 'Шаг закрыт, НЗП зафиксирован',
  updated: 'Обновлено',
  noShiftPattern: /сотруднику не назначена смена/i,
  noShiftLead: 'Откройте карточку выбранного сотрудника в текущем предприятии, назначьте смену и вернитесь к заказу: ',
  noShiftButton: 'Назначить смену сотруднику',
  trackingLink: 'Проверить доступ к составу и этапам →',
  times: 'Время по операциям',
  gates: 'Контроль качества на шаге',
  noGates: 'Точек контроля на шаге нет.',
  components: 'Заказы компонентов',
  componentsNote: 'Только чтение: состав и распределение заказов компонентов здесь не меняются.',
  zeroFact: 'Нулевой факт означает переданное сервером значение 0; он не доказывает, что работа не выполнялась.',
} as const;

export const QTY_TEXT = {
  recorded: 'Количественный факт записан',
  queued: 'Нет связи. Количественный факт сохранён на устройстве с тем же ключом повтора.',
  badQty: 'Укажите количество больше нуля, не более трёх знаков после точки.',
  scrapNotQueued: 'Нет связи. Брак без причины не сохраняется на устройстве; ключ повтора сохранён — повторите ввод, когда связь восстановится.',
} as const;
