// A page of end-to-end test builds only: sends the service's test command through the command
// journal, so tests can lose answers on purpose and count what the service applied.

import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { Button } from '../../components/Button';
import { Field } from '../../components/Field';
import { Notice } from '../../components/Notice';
import { onJournalChange } from '../../events';
import { useAuth } from '../../session/SessionProvider';
import { api } from '../../api/client';
import { bodyDigest, canonicalJson } from '../canonical';
import { RecoveryCard } from '../RecoveryCard';
import { compareAndDelete, compareAndWrite, type StoreKind } from '../storage';
import type { GuardedOutcome } from '../guarded';
import { probeBody, probeCommand, type ProbeTarget } from './probeCommand';

const commands = { session: probeCommand('session'), local: probeCommand('local') };
const target: ProbeTarget = { site: null };

function outcomeText(outcome: GuardedOutcome<ProbeTarget>): string {
  if (outcome.state === 'rejected') return 'Команда отклонена сервисом.';
  const result = outcome.result as { id?: number };
  return `Команда подтверждена: запись №${result.id}.`;
}

// The benchmark drives the same mechanisms from the page.
(window as unknown as Record<string, unknown>).__qorJournal = { commands, probeBody, canonicalJson, bodyDigest, api, compareAndWrite, compareAndDelete };

export function JournalTestPage() {
  const auth = useAuth();
  const [store, setStore] = useState<StoreKind>('session');
  const [text, setText] = useState('Запись');
  const [qty, setQty] = useState('1.5');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const [, setTick] = useState(0);
  const refresh = useCallback(() => setTick((n) => n + 1), []);
  useEffect(() => onJournalChange(refresh), [refresh]);

  const me = auth.me;
  const organization = auth.orgId;
  if (!me || !organization) return <section className="page"><p>Нет предприятия.</p></section>;
  const scope = { actor: me.id, organization, site: null };
  const command = commands[store];
  const pending = command.pending(scope, target);
  const stored = pending === 'pending' ? command.read(scope, target) : null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      setMessage({ kind: 'info', text: outcomeText(await command.start(scope, target, probeBody(organization, text, qty))) });
    } catch (error) {
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
      refresh();
    }
  };

  const check = async () => {
    try {
      const done = outcomeText(await command.resume(scope, target));
      setMessage({ kind: 'info', text: done });
      return done;
    } finally {
      refresh();
    }
  };

  return (
    <section className="page">
      <h1>Журнал команд: проверка</h1>
      <form className="card" onSubmit={submit}>
        <label>
          Журнал{' '}
          <select aria-label="Журнал" value={store} onChange={(e) => setStore(e.target.value as StoreKind)}>
            <option value="session">Вкладка</option>
            <option value="local">Устройство</option>
          </select>
        </label>
        <Field label="Текст" value={text} onChange={(e) => setText(e.target.value)} />
        <Field label="Количество" value={qty} onChange={(e) => setQty(e.target.value)} />
        <Button type="submit" variant="primary" busy={busy} busyText="Отправка…">
          Отправить
        </Button>
      </form>
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
      {pending === 'damaged' && <Notice kind="refusal">Исходная команда повреждена. Новая запись заблокирована.</Notice>}
      {stored && (
        <RecoveryCard
          title="Проверка отправленной команды"
          text="Ответ пока не подтверждён. Исходные данные сохранены; проверка читает квитанцию и не отправляет команду повторно."
          items={[{ id: stored.command_id, lines: [`Текст: ${String(stored.body.text)} · Количество ${String(stored.body.qty)}`] }]}
          onCheck={check}
          actionText="Проверить исходную команду"
          busyText="Проверяем…"
        />
      )}
    </section>
  );
}
