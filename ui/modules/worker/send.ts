// Worker actions go through the device's offline queue: stored first, then sent when online.

import { submitAction, type NewAction } from '../../frame/journal/offlineQueue';
import { FORM_TEXT } from './texts';

export interface SendOutcome {
  applied: boolean;
  text: string;
}

export async function sendWorkerAction(user: number, organization: number, action: NewAction): Promise<SendOutcome> {
  let result: Awaited<ReturnType<typeof submitAction>>;
  try {
    result = await submitAction(user, organization, action);
  } catch (error) {
    return { applied: false, text: error instanceof Error && error.message ? error.message : FORM_TEXT.notConfirmed };
  }
  const stored = result.action;
  if (stored.status === 'synced') {
    if (stored.action_type !== 'andon_open') return { applied: true, text: FORM_TEXT.confirmed };
    const text = stored.routing === 'notified' ? FORM_TEXT.signalNotified : stored.routing === 'unrouted' ? FORM_TEXT.signalUnrouted : FORM_TEXT.signalUnknown;
    return { applied: true, text };
  }
  if (stored.status === 'pending' && typeof navigator !== 'undefined' && navigator.onLine === false) return { applied: false, text: FORM_TEXT.savedOffline };
  return { applied: false, text: stored.error ?? FORM_TEXT.notConfirmed };
}
