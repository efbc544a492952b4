// Window-wide events through which the parts of the frame talk to each other.

export const SESSION_ENDED = 'qor:session-ended';
export const MUTATION_START = 'qor:mutation-start';
export const DATA_CHANGED = 'qor:data-changed';
export const REMEMBERED_STATUS = 'qor:remembered-status';
export const OPEN_NATIVE_UPDATE = 'qor:open-native-update';
export const OFFLINE_QUEUE_CHANGED = 'qor:offline-queue-changed';
export const ONLINE_STOCK_INTENT = 'qor:online-stock-intent';
export const MACHINE_INTENT = 'qor:machine-intent';
export const COUNTER_READING_INTENT = 'qor:counter-reading-intent';
export const FACTORY_INTENT_RESOLVED = 'qor:factory-intent-resolved';

export interface MutationDetail {
  path: string;
  method: string;
  mutationId: string;
  organizationId: number | null;
}

export function emit(name: string, detail?: object): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
}

/** Subscribes to a window event; returns the unsubscribe function. */
export function on<T = undefined>(name: string, handler: (detail: T) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}
