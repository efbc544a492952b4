import { ModuleFrame } from '../../../frame/layout/ModuleFrame';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import { useCallback, useEffect, useState } from 'react';
import { markRead, PERSONAL_TEXT, readInbox, type InboxMessage } from '../personal';
import { useWorkScope } from '../scope';
import '../wip.css';

export function NotificationsPage() {
  const scope = useWorkScope();
  const org = scope?.organization ?? null;
  const [messages, setMessages] = useState<InboxMessage[] | null>(null);
  const [unread, setUnread] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<number | null>(null);

  const load = useCallback(async () => {
    if (org === null) return;
    try {
      const inbox = await readInbox(org);
      setMessages(inbox.messages);
      setUnread(inbox.unread);
      setError(null);
    } catch {
      setMessages(null);
      setError(PERSONAL_TEXT.failed);
    }
  }, [org]);

  useEffect(() => {
    void load();
  }, [load]);

  // The header counters re-read on the data change the API client announces after the mark.
  const mark = async (id: number) => {
    if (org === null || busy !== null) return;
    setBusy(id);
    try {
      await markRead(org, id);
      await load();
    } catch {
      setError(PERSONAL_TEXT.markFailed);
    } finally {
      setBusy(null);
    }
  };

  return (
    <WorkArea>
      <ModuleFrame title="Уведомления">
        <div className="personal-page">
          <p className="muted">Личные сообщения системы в текущем предприятии. Общие рассылки не входят в личный счётчик.</p>
          {error && <div className="notice notice-refusal" role="alert">{error}</div>}
          {messages && (
            <>
              <div className="caption">Непрочитанных: {unread}</div>
              <ul className="personal-list">
                {messages.map((m) => (
                  <li key={m.id} className={`card${m.is_read ? '' : ' unread'}`} data-testid={`message-${m.id}`}>
                    <strong>{m.title}</strong>
                    <div>{m.body}</div>
                    <div className="caption">{new Date(m.created_at).toLocaleString('ru-RU')}</div>
                    {!m.is_read && (
                      <button type="button" className="btn-secondary" disabled={busy !== null} onClick={() => void mark(m.id)}>
                        Отметить прочитанным
                      </button>
                    )}
                  </li>
                ))}
              </ul>
            </>
          )}
        </div>
      </ModuleFrame>
    </WorkArea>
  );
}
