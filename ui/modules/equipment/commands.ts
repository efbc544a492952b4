// The journal commands of the equipment card: the maintenance write (one record per machine, session
// storage) and the counter reading (a durable intent per machine, local storage).
import { bodyDigest, trimText } from './journalSeam';

export type MaintenanceResource = 'equipment-counters' | 'maintenance-regimens' | 'maintenance-events';
export type MaintenanceOperation = 'create' | 'update';

/** The fields each resource accepts, the model its receipts name, and which fields are decimals or texts. */
export const RESOURCES: Record<MaintenanceResource, { fields: readonly string[]; model: string; decimals: readonly string[]; texts: readonly string[] }> = {
  'equipment-counters': {
    fields: ['equipment', 'counter_type', 'unit', 'initial_reading'],
    model: 'factory.equipmentcounter',
    decimals: ['initial_reading'],
    texts: ['unit'],
  },
  'maintenance-regimens': {
    fields: ['equipment', 'name', 'calendar_days', 'counter_type', 'counter_interval', 'counter_threshold', 'baseline_reading'],
    model: 'factory.maintenanceregimen',
    decimals: ['counter_interval', 'counter_threshold'],
    texts: ['name'],
  },
  'maintenance-events': {
    fields: ['equipment', 'regimen', 'done_on', 'result', 'counter_reading', 'notes'],
    model: 'factory.maintenanceevent',
    decimals: [],
    texts: ['notes'],
  },
};

export const MAINTENANCE_ACTION = 'maintenance_command';
export const WRITE_KEY_PREFIX = 'qor:maintenance-write:v1:';
export const READING_KEY_PREFIX = 'qor-counter-reading-intent:';

/** A decimal text as digits, a point and the fraction without trailing zeros ("1.000" and "1" → "1"). */
export function normaliseDecimal(text: string): string {
  const m = /^(\d+)(?:\.(\d*))?$/.exec(text.trim());
  if (!m) return text;
  const whole = m[1]!.replace(/^0+(?=\d)/, '');
  const fraction = (m[2] ?? '').replace(/0+$/, '');
  return fraction ? `${whole}.${fraction}` : whole;
}

/** The expected values of a resource: the given fields with decimals normalised and texts trimmed. */
export function expectedValues(resource: MaintenanceResource, values: Record<string, unknown>, fields: readonly string[]): Record<string, unknown> {
  const shape = RESOURCES[resource];
  const out: Record<string, unknown> = {};
  for (const f of fields) {
    const v = values[f] === undefined ? null : values[f];
    if (typeof v === 'string' && shape.decimals.includes(f)) out[f] = normaliseDecimal(v);
    else if (typeof v === 'string' && shape.texts.includes(f)) out[f] = trimText(v);
    else out[f] = v;
  }
  return out;
}

/** The digest of the expected values, made like a body digest. */
export function expectedValuesHash(resource: MaintenanceResource, values: Record<string, unknown>, fields: readonly string[]): Promise<string> {
  return bodyDigest(expectedValues(resource, values, fields));
}

export const WRITE_TEXT = {
  busy: 'Сначала проверьте исходную запись ТО.',
  rights: 'Право и станок ТО не подтверждены.',
  plant: 'Завод станка ТО не подтверждён.',
  notStored: 'Исходная запись ТО не сохранена; отправки нет.',
  foreignReceipt: 'Исходная команда и её результат не подтверждены.',
  notTerminal: 'Терминальный результат команды ТО не подтверждён.',
  rejected: 'Сервер подтвердил отсутствие изменений по исходной команде. Исправьте ввод и сохраните снова; новый ключ появится только при новом сохранении.',
  fieldsDiffer: 'Подтверждённые поля отличаются от исходного ввода ТО.',
  ownReceipt: 'Собственная квитанция ТО не подтвердила ответ.',
  freshDiffers: 'Свежая карточка отличается от подтверждённой команды ТО.',
  initialReading: 'Исходное начальное показание ТО не подтверждено историей.',
  checked: 'Исходная команда подтверждена собственной квитанцией и свежим чтением. Повторная запись не отправлялась.',
  unknown: 'Исход записи ТО неизвестен. Исходная команда сохранена; повторная отправка остановлена.',
  saved: 'Запись ТО подтверждена.',
} as const;

export const READING_TEXT = {
  busy: 'Сначала завершите исходное показание этого станка.',
  noLocks: 'Не удалось обеспечить единственный ввод показания на устройстве. Отправка не начата.',
  notStored: 'Не удалось надёжно сохранить исходное показание на устройстве. Отправка не начата.',
  notRemoved: 'Сервер подтвердил показание, но локальная запись не удалена. Повторите только исходную операцию, без нового ключа.',
  rights: 'Право исходного счётчика не подтверждено.',
  fields: 'Поля исходного показания не подтверждены квитанцией.',
  unknown: 'Результат показания пока не подтверждён. Исходное показание сохранено на устройстве; повторите ту же операцию.',
  confirmed: 'Показание подтверждено.',
  refused: 'Сервер отклонил показание.',
  reasonRequired: 'Для исправления или сброса укажите причину.',
  note: 'Это показание на дисплее целиком, а не прирост за смену. Оно не заменяет фактическое время операций, OEE или оплачиваемое время.',
} as const;
