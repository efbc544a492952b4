import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Notice } from '../../../frame/components/Notice';
import type { CommandScope, GuardedOutcome } from '../../../frame/journal';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { prepareVersion, versionCommand, type VersionTarget } from '../commands';
import { VERSION } from '../texts';
import type { Card } from '../types';

/** The pending version command of a source card in this tab, if any. */
function heldTarget(scope: CommandScope, source: number): VersionTarget | null {
  try {
    const key = `qor:card-version:v1:${scope.actor}:${scope.organization}:${scope.site ?? 'org'}:${source}`;
    const text = sessionStorage.getItem(key);
    return text ? (JSON.parse(text) as { target: VersionTarget }).target : null;
  } catch {
    return { source, mode: 'clone', graphHash: '', headerHash: '' };
  }
}

export function NewVersion({ scope, card, onOpen }: { scope: CommandScope; card: Card; onOpen(id: number): void }) {
  const [mode, setMode] = useState<'clone' | 'blank'>('clone');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const [held, setHeld] = useState(() => heldTarget(scope, card.id));
  useFormReport({ dirty: false, pending: busy, uncertain: held !== null });

  const settle = async (run: () => Promise<GuardedOutcome<VersionTarget>>) => {
    setBusy(true);
    setMessage(null);
    try {
      const outcome = await run();
      setHeld(null);
      if (outcome.state === 'rejected') setMessage({ kind: 'refusal', text: VERSION.rejected });
      else onOpen(outcome.receipt.target_card as number);
    } catch (error) {
      setHeld(heldTarget(scope, card.id));
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
    }
  };

  const create = () =>
    void settle(async () => {
      const prepared = await prepareVersion(scope, card.id, mode);
      return versionCommand.start(scope, prepared.target, prepared.body);
    });

  return (
    <section className="tc-card" aria-label={VERSION.title}>
      <h3>{VERSION.title}</h3>
      <p className="tc-muted">{VERSION.intro}</p>
      {held ? (
        <Notice kind="warning" actions={
          <Button busy={busy} busyText="Проверяем…" onClick={() => void settle(() => versionCommand.resume(scope, held))}>{VERSION.check}</Button>
        }>{VERSION.held}</Notice>
      ) : (
        <>
          <label className="tc-row"><input type="radio" name={`mode-${card.id}`} checked={mode === 'clone'} onChange={() => setMode('clone')} />{VERSION.clone}</label>
          <label className="tc-row"><input type="radio" name={`mode-${card.id}`} checked={mode === 'blank'} onChange={() => setMode('blank')} />{VERSION.blank}</label>
          <div><Button variant="primary" busy={busy} busyText="Создаём…" onClick={create}>{VERSION.submit}</Button></div>
        </>
      )}
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
    </section>
  );
}
