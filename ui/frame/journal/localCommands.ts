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

/** Erases the user's local entries of the given kinds. */
export function eraseLocalEntries(_userId: number, _scope: EraseScope): void {
  // Nothing is stored locally yet.
}
