// The sticky key of a quantity fact: one key per entered fact, kept on the device until the service
// confirms it, so that a repeat of the same entry after a lost answer is applied once.

import { isCommandKey, newCommandKey } from '../../frame/journal';

export const KEY_STORE_FAILED = 'Не удалось сохранить ключ операции на устройстве. Проверьте доступ к хранилищу и повторите ввод. Запрос не отправлен.';

export interface FactValues {
  qty: string;
  source_lot: number | null;
  reason: string;
}

export function quantityKeyName(organization: number, order: number, step: number, kind: string, values: FactValues): string {
  return `qor-quantity-command:${organization}:${order}:${JSON.stringify([organization, order, step, kind, values])}`;
}

/** The stored key of this entry, or a new one stored and read back. */
export function takeQuantityKey(name: string, storage: Storage = localStorage): string {
  try {
    const stored = storage.getItem(name);
    if (isCommandKey(stored)) return stored;
    const key = newCommandKey();
    storage.setItem(name, key);
    if (storage.getItem(name) !== key) throw new Error('read-back');
    return key;
  } catch {
    throw new Error(KEY_STORE_FAILED);
  }
}

export function dropQuantityKey(name: string, storage: Storage = localStorage): void {
  try {
    storage.removeItem(name);
  } catch {
    // A key left behind is only reused for the same entry; the service applies it once.
  }
}
