// The number of a user's local journal records, kept current across tabs: for the frame's
// sign-out button and header counters.

import { useEffect, useState } from 'react';
import { onJournalChange } from '../events';
import { surveyJournal } from './localCommands';

export function usePendingLocalCommands(userId: number | null | undefined): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (!userId) {
      setCount(0);
      return undefined;
    }
    const update = () => setCount(surveyJournal(userId).count);
    update();
    return onJournalChange(update);
  }, [userId]);
  return count;
}
