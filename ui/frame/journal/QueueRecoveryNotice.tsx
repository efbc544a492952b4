// Shown by worker screens while incompatible offline records exist: their count and the only
// way out, a recovery copy that the user keeps (the queue itself is never changed by it).

import { useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { Notice } from '../components/Notice';
import { onJournalChange } from '../events';
import { queueCounts, QUEUE_TEXT } from './offlineQueue';
import { saveRecoveryCopy } from './recovery';

export function QueueRecoveryNotice({ user, organization }: { user: number; organization: number }) {
  const [incompatible, setIncompatible] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    const update = () => {
      try {
        setIncompatible(queueCounts(user, organization).incompatible);
      } catch {
        setIncompatible(1);
      }
    };
    update();
    return onJournalChange(update);
  }, [user, organization]);

  if (incompatible === 0) return null;
  const save = async () => {
    setBusy(true);
    setError('');
    try {
      await saveRecoveryCopy(user, organization);
    } catch (failure) {
      // A picker the user closed is no failure.
      if (!(failure instanceof DOMException && failure.name === 'AbortError')) {
        setError(failure instanceof Error ? failure.message : String(failure));
      }
    } finally {
      setBusy(false);
    }
  };
  return (
    <Notice
      kind="warning"
      actions={
        <Button onClick={() => void save()} busy={busy}>
          {QUEUE_TEXT.saveCopy}
        </Button>
      }
    >
      {QUEUE_TEXT.needRecovery}
      {incompatible}
      {error && <div>{error}</div>}
    </Notice>
  );
}
