// Whether a machine-action record of the step is still open on this device: a new fact waits until
// the original machine action is confirmed.

export const MACHINE_TEXT = {
  open: 'Сначала подтвердите исходное действие станка. Оно сохранено с прежними данными.',
  unreadable: 'Не удалось проверить исходные наблюдения. Новое действие не отправлено.',
} as const;

/** null when nothing blocks; otherwise the text that explains the refusal. */
export function machineRecordBlocks(user: number, organization: number, step: number, storage: Storage = localStorage): string | null {
  const prefix = `qor-machine-intent:${user}:${organization}:`;
  try {
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (!key || !key.startsWith(prefix) || key.includes(':inactive:')) continue;
      let record: unknown;
      try {
        record = JSON.parse(storage.getItem(key) ?? 'null');
      } catch {
        return MACHINE_TEXT.unreadable;
      }
      if (record === null || typeof record !== 'object') return MACHINE_TEXT.unreadable;
      if ((record as { step?: unknown }).step === step) return MACHINE_TEXT.open;
    }
    return null;
  } catch {
    return MACHINE_TEXT.unreadable;
  }
}
