import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { StatusBadge } from '../../../frame/components/Feedback';
import { Notice } from '../../../frame/components/Notice';
import { newCommandKey } from '../../../frame/journal';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useOnline } from '../../../frame/net/useOnline';
import { readAdditionalTasks, sendTaskAction, taskAnswerMatches, type AdditionalTask, type TaskActionBody } from './api';
import { localTime } from './format';
import { TASK_TEXT } from './texts';
import { useLatestRead } from './useLatest';

export interface AdditionalTasksTabProps {
  /** Organisation of the workspace (default: the current one). */
  organizationId?: number;
  /** The task a link names: only that task is shown (default: read from the page's link). */
  linkedTask?: number | null;
  online?: boolean;
}

type Held = { body: TaskActionBody; refused: boolean };

/** The additional task a page link names ("?task=12&task_kind=additional"), or null. */
export function linkedAdditionalTask(search: string): number | null {
  const q = new URLSearchParams(search);
  const tasks = q.getAll('task');
  const kinds = q.getAll('task_kind');
  if (tasks.length !== 1 || kinds.length !== 1 || kinds[0] !== 'additional' || q.has('workspace') || q.has('issue')) return null;
  if (!/^[1-9][0-9]{0,18}$/.test(tasks[0]) || !Number.isSafeInteger(Number(tasks[0]))) return null;
  return Number(tasks[0]);
}
const heldKey = (task: number, action: string) => `${task}:${action}`;

/** "Дополнительные поручения": the member's additional tasks with their start and finish. */
export function AdditionalTasksTab({ organizationId, linkedTask: given, online: givenOnline }: AdditionalTasksTabProps = {}) {
  const online = useOnline(givenOnline);
  const { orgId } = useAuth();
  const linkedTask = given === undefined ? linkedAdditionalTask(typeof window === 'undefined' ? '' : window.location.search) : given;
  const org = organizationId ?? orgId;
  const [items, setItems] = useState<AdditionalTask[] | null>(null);
  const [timezone, setTimezone] = useState<string | undefined>();
  const [error, setError] = useState<string | null>(null);
  const [messages, setMessages] = useState<Record<number, { ok: boolean; text: string }>>({});
  const [sending, setSending] = useState<number | null>(null);
  // The key and expected time of an unconfirmed action, per task and action, reused by its repeat.
  const held = useRef(new Map<string, Held>());
  const [, bump] = useState(0);

  const latest = useLatestRead();

  const load = useCallback(async () => {
    const current = latest();
    if (!org) return;
    setError(null);
    try {
      const answer = await readAdditionalTasks(org, linkedTask);
      if (!current()) return;
      setItems(answer.items);
      setTimezone(answer.timezone);
    } catch (e) {
      if (current()) setError(e instanceof ApiError ? e.message : TASK_TEXT.loadFailed);
    }
  }, [org, linkedTask, latest]);

  useEffect(() => {
    held.current.clear();
    // Another organisation's (or another link's) tasks are not shown while these are read.
    setItems(null);
    void load();
  }, [load]);

  const refresh = () => {
    for (const [k, h] of held.current) if (h.refused) held.current.delete(k);
    setMessages({});
    void load();
  };

  const act = async (task: AdditionalTask, action: 'start' | 'finish') => {
    if (!org || sending !== null) return;
    const k = heldKey(task.id, action);
    let h = held.current.get(k);
    if (h?.refused) return;
    if (!h) {
      h = { body: { action, client_id: newCommandKey(), expected_updated_at: task.updated_at }, refused: false };
      held.current.set(k, h);
    }
    setSending(task.id);
    try {
      const answer = await sendTaskAction(org, task.id, h.body);
      if (!taskAnswerMatches(answer, org, task.id, action)) {
        setMessages((m) => ({ ...m, [task.id]: { ok: false, text: TASK_TEXT.mismatch } }));
        return;
      }
      held.current.delete(k);
      setMessages((m) => ({ ...m, [task.id]: { ok: true, text: `${TASK_TEXT.status[answer.status]}.` } }));
      setItems((list) => list?.map((t) => (t.id === task.id ? { ...t, ...answer } : t)) ?? list);
    } catch (e) {
      if (e instanceof ApiError && [400, 409, 422].includes(e.status)) {
        h.refused = true;
        setMessages((m) => ({ ...m, [task.id]: { ok: false, text: TASK_TEXT.refused } }));
      } else {
        setMessages((m) => ({ ...m, [task.id]: { ok: false, text: TASK_TEXT.retry } }));
      }
    } finally {
      setSending(null);
      bump((n) => n + 1);
    }
  };

  const now = Date.now();
  return (
    <section className="worker-extras worker-tasks-tab" aria-label={linkedTask ? `${TASK_TEXT.linked}${linkedTask}` : TASK_TEXT.title}>
      <header className="worker-extras-head">
        <h2>{linkedTask ? `${TASK_TEXT.linked}${linkedTask}` : TASK_TEXT.title}</h2>
        <Button variant="ghost" onClick={refresh}>
          {TASK_TEXT.refresh}
        </Button>
      </header>
      <p className="caption">{TASK_TEXT.intro}</p>
      {error && <Notice kind="refusal">{error}</Notice>}
      {items && items.length === 0 && <p className="empty">{TASK_TEXT.empty}</p>}
      <ul className="worker-extras-list">
        {items?.map((t) => {
          const start = t.scheduled_start ? Date.parse(t.scheduled_start) : -Infinity;
          const end = t.scheduled_end ? Date.parse(t.scheduled_end) : Infinity;
          const action = t.status === 'open' ? 'start' : t.status === 'doing' ? 'finish' : null;
          const h = action ? held.current.get(heldKey(t.id, action)) : undefined;
          const allowed = action === 'finish' || (action === 'start' && now >= start && now < end);
          return (
            <li key={t.id} className="card worker-task" data-testid={`additional-task-${t.id}`}>
              <div className="worker-task-head">
                <strong>{t.title}</strong>
                <StatusBadge tone={t.status === 'done' ? 'ok' : t.status === 'doing' ? 'warn' : 'neutral'}>{TASK_TEXT.status[t.status]}</StatusBadge>
              </div>
              {t.description && <p>{t.description}</p>}
              <p className="caption">
                {localTime(t.scheduled_start, timezone)} — {localTime(t.scheduled_end, timezone)}
              </p>
              {action && (
                <Button
                  variant="primary"
                  disabled={!online || !allowed || h?.refused || (sending !== null && sending !== t.id)}
                  busy={sending === t.id}
                  onClick={() => void act(t, action)}
                >
                  {action === 'start' ? TASK_TEXT.start : TASK_TEXT.finish}
                </Button>
              )}
              {messages[t.id] && <Notice kind={messages[t.id].ok ? 'info' : 'refusal'}>{messages[t.id].text}</Notice>}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
