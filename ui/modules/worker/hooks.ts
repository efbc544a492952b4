// Browser state the worker screens follow: the connection and the device's offline queue.

import { useEffect, useState } from 'react';
import { onJournalChange } from '../../frame/events';
import { parseQueue, queueKey, type OfflineAction } from '../../frame/journal/offlineQueue';

export { useOnline } from '../../frame/net/useOnline';

function readActions(user: number, organization: number): OfflineAction[] {
  try {
    return parseQueue(localStorage.getItem(queueKey(user, organization))).valid;
  } catch {
    return [];
  }
}

/** The user's queued actions of the organisation, re-read whenever any tab changes the journal. */
export function useQueueActions(user: number | undefined, organization: number | null): OfflineAction[] {
  const [actions, setActions] = useState<OfflineAction[]>([]);
  useEffect(() => {
    if (!user || organization === null) return undefined;
    const update = () => setActions(readActions(user, organization));
    update();
    return onJournalChange(update);
  }, [user, organization]);
  return actions;
}
