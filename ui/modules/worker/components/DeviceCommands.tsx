import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { queueCounts, synchroniseQueue, type OfflineAction } from '../../../frame/journal/offlineQueue';
import { QueueRecoveryNotice } from '../../../frame/journal/QueueRecoveryNotice';
import { ACTION_LABEL, DEVICE_TEXT, QUEUE_STATE_LABEL } from '../texts';

interface Props {
  user: number;
  organization: number;
  actions: OfflineAction[];
  online: boolean;
  onSynced(): void;
}

/** The device's queued commands, newest first, and their synchronisation. */
export function DeviceCommands({ user, organization, actions, online, onSynced }: Props) {
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState('');
  const open = actions.some((a) => a.status !== 'synced');
  const sync = async () => {
    setBusy(true);
    setReport('');
    try {
      await synchroniseQueue(user, organization);
      let incompatible = 0;
      try {
        incompatible = queueCounts(user, organization).incompatible;
      } catch {
        incompatible = 1;
      }
      setReport(incompatible > 0 ? DEVICE_TEXT.incompatibleKept : DEVICE_TEXT.reconciled);
      onSynced();
    } catch (error) {
      setReport(error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  };
  const newest = [...actions].sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
  return (
    <section className="card worker-device" aria-label={DEVICE_TEXT.title}>
      <header className="worker-row">
        <h3>{DEVICE_TEXT.title}</h3>
        {online && open && <Button onClick={() => void sync()} busy={busy}>{DEVICE_TEXT.sync}</Button>}
      </header>
      <QueueRecoveryNotice user={user} organization={organization} />
      {newest.length === 0 ? (
        <p className="muted">{DEVICE_TEXT.empty}</p>
      ) : (
        <ul className="worker-list">
          {newest.map((a) => (
            <li key={a.client_id} data-state={a.status}>
              <span>{ACTION_LABEL[a.action_type] ?? a.action_type}</span>
              {' · '}
              <span>{QUEUE_STATE_LABEL[a.status]}</span>
              {a.status !== 'synced' && a.error && <div className="error">{a.error}</div>}
            </li>
          ))}
        </ul>
      )}
      {report && <p role="status">{report}</p>}
    </section>
  );
}
