import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { readHandovers, type Handover } from '../api';
import { HANDOVER_TEXT } from '../texts';

const ROUND_MS = 45_000;

/** Messages that earlier steps were finished: read on entry, every 45 s while visible, on focus. */
export function HandoverMessages({ organization }: { organization: number }) {
  const [items, setItems] = useState<Handover[] | null>(null);
  const [error, setError] = useState('');
  const round = useRef(0);

  const read = useCallback(() => {
    const mine = ++round.current;
    readHandovers(organization)
      .then((list) => {
        if (mine !== round.current) return;
        setItems(list);
        setError('');
      })
      .catch((e: unknown) => mine === round.current && setError(e instanceof Error && e.message ? e.message : HANDOVER_TEXT.mismatch));
  }, [organization]);

  useEffect(() => {
    read();
    const timer = window.setInterval(() => {
      if (document.visibilityState === 'visible') read();
    }, ROUND_MS);
    const visible = () => document.visibilityState === 'visible' && read();
    window.addEventListener('focus', read);
    document.addEventListener('visibilitychange', visible);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('focus', read);
      document.removeEventListener('visibilitychange', visible);
    };
  }, [read]);

  return (
    <section className="card worker-handover" aria-label={HANDOVER_TEXT.title}>
      <header className="worker-row">
        <h3>{HANDOVER_TEXT.title}</h3>
        <span className="caption">{HANDOVER_TEXT.auto}</span>
        <Button variant="ghost" onClick={read}>{HANDOVER_TEXT.refresh}</Button>
      </header>
      {error && <p className="error" role="alert">{error}</p>}
      {items && items.length === 0 && <p className="muted">{HANDOVER_TEXT.none}</p>}
      {items && items.length > 0 && (
        <ul className="worker-list">
          {items.map((i) => (
            <li key={i.id}>
              <strong>{i.title}</strong>
              <div>{i.text}</div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
