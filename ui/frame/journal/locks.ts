// Exclusive Web Locks across the tabs of one browser profile.

export class LockUnavailable extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'LockUnavailable';
  }
}

export function locksAvailable(): boolean {
  return typeof navigator !== 'undefined' && typeof navigator.locks?.request === 'function';
}

/**
 * Runs `work` while holding the exclusive lock `name`. Without Web Locks it runs plainly, unless
 * `refusal` is given: then it throws LockUnavailable with that text and runs nothing.
 */
export async function withExclusiveLock<T>(name: string, work: () => Promise<T>, refusal?: string): Promise<T> {
  if (!locksAvailable()) {
    if (refusal !== undefined) throw new LockUnavailable(refusal);
    return work();
  }
  return navigator.locks.request(name, { mode: 'exclusive' }, work) as Promise<T>;
}
