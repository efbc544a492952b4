// Writes to browser storage that are trusted only after reading them back, and that refuse
// when another tab changed the entry since it was read.

export type StoreKind = 'session' | 'local';

export class StorageUnavailable extends Error {
  constructor() {
    super('storage_unavailable');
    this.name = 'StorageUnavailable';
  }
}

export function storeOf(kind: StoreKind): Storage {
  try {
    const store = kind === 'session' ? window.sessionStorage : window.localStorage;
    if (!store) throw new StorageUnavailable();
    return store;
  } catch {
    throw new StorageUnavailable();
  }
}

/** The stored text, null when absent; throws StorageUnavailable when the store refuses. */
export function readText(store: Storage, key: string): string | null {
  try {
    return store.getItem(key);
  } catch {
    throw new StorageUnavailable();
  }
}

/**
 * Writes `next` only if the entry still holds `expected` (null: absent), then reads it back.
 * True only when the text read back is exactly `next`.
 */
export function compareAndWrite(store: Storage, key: string, expected: string | null, next: string): boolean {
  try {
    if (store.getItem(key) !== expected) return false;
    store.setItem(key, next);
    return store.getItem(key) === next;
  } catch {
    return false;
  }
}

/** Removes the entry only if it still holds `expected`; true when a read-back finds it gone. */
export function compareAndDelete(store: Storage, key: string, expected: string): boolean {
  try {
    if (store.getItem(key) !== expected) return false;
    store.removeItem(key);
    return store.getItem(key) === null;
  } catch {
    return false;
  }
}

/** Every key of a store; throws StorageUnavailable when the store cannot be listed. */
export function storedKeys(store: Storage, limit = Number.POSITIVE_INFINITY): string[] | 'too_many' {
  try {
    if (store.length > limit) return 'too_many';
    const keys: string[] = [];
    for (let i = 0; i < store.length; i += 1) {
      const key = store.key(i);
      if (key !== null) keys.push(key);
    }
    return keys;
  } catch {
    throw new StorageUnavailable();
  }
}
