import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { newCommandKey } from '../../../frame/journal/keys';
import type { OfflineAction } from '../../../frame/journal/offlineQueue';
import type { Operation } from '../api';
import { sendWorkerAction } from '../send';
import { CARD_TEXT, PLAN_TEXT, STATUS_LABEL } from '../texts';
import { formatLocal, localDate } from '../zone';

type WorkAction = 'start' | 'pause' | 'resume' | 'finish';

const ACTIONS: Record<string, WorkAction[]> = {
  queue: ['start'],
  in_progress: ['pause', 'finish'],
  paused: ['resume', 'finish'],
  blocked: ['resume'],
};

interface Props {
  items: Operation[];
  zone: string | null;
  user: number;
  organization: number;
  actions: OfflineAction[];
  onApplied(): void;
}

/** "Мой рабочий план": the day's operations by planned start, with work events sent through the queue. */
export function DayPlan({ items, zone, user, organization, actions, onApplied }: Props) {
  const tz = zone ?? 'UTC';
  const days = [...new Set(items.filter((i) => i.assigned_for_at).map((i) => localDate(Date.parse(i.assigned_for_at!), tz)))].sort();
  const today = localDate(Date.now(), tz);
  const [day, setDay] = useState(days.includes(today) ? today : (days[0] ?? today));
  const [messages, setMessages] = useState<Record<number, string>>({});
  const [busy, setBusy] = useState<number | null>(null);
  const shown = items
    .filter((i) => i.assigned_for_at && localDate(Date.parse(i.assigned_for_at), tz) === day)
    .sort((a, b) => Date.parse(a.assigned_for_at!) - Date.parse(b.assigned_for_at!));

  const send = async (op: Operation, action: WorkAction) => {
    setBusy(op.id);
    const key = newCommandKey();
    const outcome = await sendWorkerAction(user, organization, {
      client_id: key,
      action_type: 'operation_work_event',
      payload: { step_id: op.id, action, occurred_at: new Date().toISOString(), reason: '', expected_revision: op.revision ?? 0, idempotency_key: key },
    });
    setBusy(null);
    setMessages((m) => ({ ...m, [op.id]: outcome.text }));
    if (outcome.applied) onApplied();
  };
  const waiting = (op: Operation) => actions.some((a) => a.status !== 'synced' && a.payload.step_id === op.id && a.action_type === 'operation_work_event');

  return (
    <section className="worker-plan" aria-label="Мой рабочий план">
      {days.length > 1 && (
        <label>
          День
          <select value={day} onChange={(e) => setDay(e.target.value)}>
            {days.map((d) => <option key={d} value={d}>{d}</option>)}
          </select>
        </label>
      )}
      {shown.length === 0 && <p className="muted">{PLAN_TEXT.empty}</p>}
      <ol className="worker-timeline">
        {shown.map((op) => (
          <li key={op.id} className="card" aria-label={`${CARD_TEXT.order}${op.order_number} · ${op.title}`}>
            <div className="worker-row">
              <strong>{formatLocal(op.assigned_for_at!, tz)}</strong>
              <span>{`${CARD_TEXT.order}${op.order_number} · ${op.title}`}</span>
              <span className="badge">{STATUS_LABEL[op.status] ?? op.status}</span>
            </div>
            <div className="actions">
              {(ACTIONS[op.status] ?? []).map((a) => (
                <Button key={a} disabled={busy !== null || waiting(op)} onClick={() => void send(op, a)}>{PLAN_TEXT[a]}</Button>
              ))}
            </div>
            {messages[op.id] && <p role="status">{messages[op.id]}</p>}
          </li>
        ))}
      </ol>
    </section>
  );
}
