// The card that a screen shows for stored commands of unknown outcome: what is kept, and the
// only action offered, the check (or repeat) of the original command.

import { useState, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { Notice } from '../components/Notice';

export interface RecoveryItem {
  /** Stable key (the command key). */
  id: string;
  /** Lines describing the stored command, e.g. "Списание · Склад №3 · Позиция №4 · Количество 1.5". */
  lines: string[];
}

export interface RecoveryCardProps {
  title: string;
  /** What is kept and what the check does. */
  text: string;
  items: RecoveryItem[];
  /** The check of one stored command; resolves with the text to show, rejects with an Error whose message is shown. */
  onCheck(id: string): Promise<string>;
  actionText: string;
  busyText: string;
  /** Extra content below the items (e.g. the recovery copy button). */
  children?: ReactNode;
}

export function RecoveryCard({ title, text, items, onCheck, actionText, busyText, children }: RecoveryCardProps) {
  const [busy, setBusy] = useState<string | null>(null);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);

  const check = async (id: string) => {
    if (busy) return;
    setBusy(id);
    setMessage(null);
    try {
      setMessage({ kind: 'info', text: await onCheck(id) });
    } catch (error) {
      setMessage({ kind: 'refusal', text: error instanceof Error && error.message ? error.message : String(error) });
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className="card recovery-card" aria-label={title} data-testid="recovery-card">
      <h3>{title}</h3>
      <p>{text}</p>
      <ul className="recovery-items">
        {items.map((item) => (
          <li key={item.id} data-command={item.id}>
            {item.lines.map((line) => (
              <div key={line}>{line}</div>
            ))}
            <Button variant="primary" busy={busy === item.id} busyText={busyText} disabled={busy !== null} onClick={() => void check(item.id)}>
              {actionText}
            </Button>
          </li>
        ))}
      </ul>
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
      {children}
    </section>
  );
}
