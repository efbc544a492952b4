import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Notice } from '../../../frame/components/Notice';
import { stockIntentLines } from '../commands';
import type { StockIntent, StockOutcome } from '../journalSeam';

export const RECOVERY_TEXT = {
  explain:
    'Ответ пока не подтверждён. Исходные данные сохранены. Повтор отправляет ту же операцию: если она уже проведена, вторично остаток не изменится. Закрытие страницы не отменяет отправленный запрос.',
  notReread: 'Операция подтверждена, но сведения об остатках не обновились. Обновите данные отдельно; повторно проводить операцию не нужно.',
} as const;

/** The stock operations whose outcome is still unknown, each offered only as a check of the same operation. */
export function RecoveryCard({ intents, retry, reread }: {
  intents: StockIntent[];
  retry(id: string): Promise<StockOutcome>;
  reread(): Promise<boolean>;
}) {
  const [busy, setBusy] = useState<string | null>(null);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  if (intents.length === 0 && !message) return null;
  const check = async (id: string) => {
    setBusy(id);
    setMessage(null);
    const outcome = await retry(id);
    if (outcome.state === 'confirmed') {
      setMessage({ kind: 'info', text: 'Операция подтверждена.' });
      if (!(await reread())) setMessage({ kind: 'refusal', text: RECOVERY_TEXT.notReread });
    } else {
      setMessage({ kind: 'refusal', text: outcome.text });
    }
    setBusy(null);
  };
  return (
    <section className="card recovery-card" aria-labelledby="recovery-card">
      <h2 id="recovery-card">Проверка отправленной операции</h2>
      {intents.length > 0 && <p>{RECOVERY_TEXT.explain}</p>}
      <ul>
        {intents.map((i) => {
          const [head, basis] = stockIntentLines(i.mode, i.body);
          return (
            <li key={i.id}>
              <div>{head}</div>
              <div className="caption">{basis}</div>
              <Button variant="primary" busy={busy === i.id} busyText="Проверяем…" disabled={busy !== null} onClick={() => void check(i.id)}>
                Повторить исходную операцию
              </Button>
            </li>
          );
        })}
      </ul>
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
    </section>
  );
}
