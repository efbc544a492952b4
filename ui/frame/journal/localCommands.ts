// What sign-out and account switching ask of the local command journal before erasing
// a user's local data. The journal keeps no records yet, so there is never anything pending.

export type LossReason = 'смене аккаунта' | 'выходе' | 'смене пароля и выходе';

export interface PendingSummary {
  /** Number of local records still waiting to be sent or checked. */
  count: number;
  /** Changes whenever the user's journal entries change. */
  revision: string;
}

export async function pendingLocalCommands(_userId: number): Promise<PendingSummary> {
  return { count: 0, revision: '0' };
}

/**
 * Asks the user to accept the loss of their waiting local commands. Resolves true when
 * nothing is waiting or the user agreed.
 */
export async function confirmLocalCommandLoss(userId: number, _reason: LossReason): Promise<boolean> {
  const pending = await pendingLocalCommands(userId);
  return pending.count === 0;
}

export interface EraseScope {
  queue: boolean;
  quarantine: boolean;
  mobileMode: boolean;
}

const PREFIXES: { prefix: string; kind: keyof EraseScope }[] = [
  { prefix: 'qor_offline_queue:', kind: 'queue' },
  { prefix: 'qor_offline_quarantine:', kind: 'quarantine' },
  { prefix: 'qor-worker-mobile:', kind: 'mobileMode' },
  { prefix: 'qor-mobile-mode:', kind: 'mobileMode' },
];

/** Erases the user's local entries of the given kinds (keys "<prefix><user id>:…"). */
export function eraseLocalEntries(userId: number, scope: EraseScope): void {
  let store: Storage;
  try {
    store = window.localStorage;
  } catch {
    return;
  }
  const doomed: string[] = [];
  try {
    for (let i = 0; i < store.length; i += 1) {
      const key = store.key(i);
      if (key && PREFIXES.some(({ prefix, kind }) => scope[kind] && key.startsWith(`${prefix}${userId}:`))) doomed.push(key);
    }
    doomed.forEach((key) => store.removeItem(key));
  } catch {
    // Storage refused: nothing more can be erased here.
  }
}
