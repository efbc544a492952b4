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
// Plain events on `window` after a change of a journal history record.
export const CATALOG_CREATE_CHANGE = 'qor-catalog-create-change';
export const PLAN_COMPOSITION_CHANGE = 'qor-plan-composition-change';
export const ORDER_COMMAND_CHANGE = 'qor-order-command-change';
export const CARD_VISIBILITY_CHANGE = 'qor-card-visibility-change';
export const PLAN_BINDING_CHANGE = 'qor-plan-binding-change';

/** Every event after which screens re-read their journal records (besides the browser's `storage`). */
export const JOURNAL_EVENTS = [
  OFFLINE_QUEUE_CHANGED,
  ONLINE_STOCK_INTENT,
  MACHINE_INTENT,
  COUNTER_READING_INTENT,
  FACTORY_INTENT_RESOLVED,
  CATALOG_CREATE_CHANGE,
  PLAN_COMPOSITION_CHANGE,
  ORDER_COMMAND_CHANGE,
  CARD_VISIBILITY_CHANGE,
  PLAN_BINDING_CHANGE,
] as const;

/** Calls `handler` on every journal event and on `storage` events; returns the unsubscribe function. */
export function onJournalChange(handler: () => void): () => void {
  const listener = () => handler();
  for (const name of JOURNAL_EVENTS) window.addEventListener(name, listener);
  window.addEventListener('storage', listener);
  return () => {
    for (const name of JOURNAL_EVENTS) window.removeEventListener(name, listener);
    window.removeEventListener('storage', listener);
  };
}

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
