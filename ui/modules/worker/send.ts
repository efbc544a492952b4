// Worker actions go through the device's offline queue: stored first, then sent when online.

import { findAction, submitAction, type NewAction } from '../../frame/journal/offlineQueue';
import { newCommandKey } from '../../frame/journal/keys';
import { FORM_TEXT } from './texts';

export interface SendOutcome {
  applied: boolean;
  /** The action is kept in the device's queue (sent or waiting): the form's input may be cleared. */
  queued: boolean;
  text: string;
}

function stored(user: number, organization: number, clientId: string): boolean {
  try {
    return findAction(user, organization, clientId) !== null;
  } catch {
    return false;
  }
}

export async function sendWorkerAction(user: number, organization: number, action: NewAction): Promise<SendOutcome> {
  // The key is made here so that a failure can tell an action that never reached the queue (its
  // input must stay on screen) from one that is queued and only failed to send.
  const clientId = action.client_id ?? newCommandKey();
  let result: Awaited<ReturnType<typeof submitAction>>;
  try {
    result = await submitAction(user, organization, { ...action, client_id: clientId });
  } catch (error) {
    const text = error instanceof Error && error.message ? error.message : FORM_TEXT.notConfirmed;
    return { applied: false, queued: stored(user, organization, clientId), text };
  }
  const kept = result.action;
  if (kept.status === 'synced') {
    if (kept.action_type !== 'andon_open') return { applied: true, queued: true, text: FORM_TEXT.confirmed };
    const text = kept.routing === 'notified' ? FORM_TEXT.signalNotified : kept.routing === 'unrouted' ? FORM_TEXT.signalUnrouted : FORM_TEXT.signalUnknown;
    return { applied: true, queued: true, text };
  }
  if (kept.status === 'pending' && typeof navigator !== 'undefined' && navigator.onLine === false) return { applied: false, queued: true, text: FORM_TEXT.savedOffline };
  return { applied: false, queued: true, text: kept.error ?? FORM_TEXT.notConfirmed };
}
