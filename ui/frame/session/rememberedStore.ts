// The remembered session of the desktop program: {username, refresh, auto}, kept by the shell
// in its protected per-user file. All shell calls run one after the other on one chain.

import { emit, REMEMBERED_STATUS } from '../events';
import { desktopBridge, isWindowsDesktop } from '../runtime';

export interface RememberedMaterial {
  username: string;
  refresh: string;
  auto: boolean;
}

export type RememberedOperation = 'save' | 'clear';

export const MATERIAL_MAX_LENGTH = 32768;

export const STORE_NOTICE: Record<RememberedOperation, string> = {
  save: 'Не удалось сохранить вход на устройстве. При следующем запуске может потребоваться пароль.',
  clear: 'Не удалось удалить сохранённый вход на устройстве. Повторите удаление.',
};

/** Accepts only a text of the allowed length that parses to exactly the three members. */
export function parseMaterial(text: unknown): RememberedMaterial | null {
  if (typeof text !== 'string' || text.length > MATERIAL_MAX_LENGTH) return null;
  const value: unknown = JSON.parse(text);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record);
  if (keys.length !== 3 || !['username', 'refresh', 'auto'].every((key) => keys.includes(key))) return null;
  const { username, refresh, auto } = record;
  if (typeof username !== 'string' || username === '') return null;
  if (typeof refresh !== 'string' || refresh === '') return null;
  if (typeof auto !== 'boolean') return null;
  return { username, refresh, auto };
}

export function materialText(material: RememberedMaterial): string {
  return JSON.stringify({ username: material.username, refresh: material.refresh, auto: material.auto });
}

export class RememberedStore {
  private cached: RememberedMaterial | null = null;
  private counter = 0;
  private failed = false;
  private lastKind: RememberedOperation | null = null;
  private tail: Promise<unknown> = Promise.resolve();

  /** The last material read or written, or null. */
  current(): RememberedMaterial | null {
    return this.cached;
  }

  /** The store notice while the last operation failed, else null. */
  notice(): string | null {
    return this.failed && this.lastKind ? STORE_NOTICE[this.lastKind] : null;
  }

  private call(command: string, args?: object): Promise<unknown> {
    const bridge = desktopBridge();
    const run = this.tail.then(() => {
      if (!bridge) throw new Error('desktop bridge unavailable');
      return bridge.invoke(command, args);
    });
    this.tail = run.catch(() => undefined);
    return run;
  }

  private settle(operation: number, kind: RememberedOperation, failed: boolean): void {
    if (operation !== this.counter) return;
    this.failed = failed;
    this.lastKind = kind;
    emit(REMEMBERED_STATUS);
  }

  async read(): Promise<RememberedMaterial | null> {
    if (!isWindowsDesktop()) return null;
    const result = await this.call('remembered_session_read');
    const material = parseMaterial(result);
    if (material) this.cached = material;
    return material;
  }

  async write(material: RememberedMaterial): Promise<void> {
    if (!isWindowsDesktop()) return;
    this.cached = { ...material };
    const operation = ++this.counter;
    try {
      await this.call('remembered_session_write', { material: materialText(material) });
    } catch (error) {
      this.settle(operation, 'save', true);
      throw error;
    }
    this.settle(operation, 'save', false);
  }

  /** After a renewal rotated the refresh token: follow it only if the remembered one was the old token. */
  async rotate(oldRefresh: string, newRefresh: string): Promise<void> {
    if (!isWindowsDesktop()) return;
    const cached = this.cached;
    if (!cached || cached.refresh !== oldRefresh) return;
    await this.write({ ...cached, refresh: newRefresh });
  }

  async clear(): Promise<void> {
    if (!isWindowsDesktop()) return;
    this.cached = null;
    const operation = ++this.counter;
    try {
      await this.call('remembered_session_clear');
    } catch (error) {
      this.settle(operation, 'clear', true);
      throw error;
    }
    this.settle(operation, 'clear', false);
  }

  retry(): Promise<void> {
    return this.cached ? this.write(this.cached) : this.clear();
  }

  /** Waits until no shell call is pending; throws the notice when the last operation failed. */
  async waitUntilSettled(): Promise<void> {
    for (;;) {
      const tail = this.tail;
      await tail;
      if (tail === this.tail) break;
    }
    const notice = this.notice();
    if (notice) throw new Error(notice);
  }
}

export const rememberedStore = new RememberedStore();
