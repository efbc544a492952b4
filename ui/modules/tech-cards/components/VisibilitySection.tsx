import { useCallback, useEffect, useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Notice } from '../../../frame/components/Notice';
import { CARD_VISIBILITY_CHANGE, emit } from '../../../frame/events';
import type { CommandScope, GuardedOutcome } from '../../../frame/journal';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readVisibility, visibilityCommand, visibilityFull, type Visibility, type VisibilityTarget } from '../commands';
import { STEP, VISIBILITY, visibilityReason } from '../texts';

/** Which plants see an organisation master: read, chosen explicitly, saved as a command with its receipt. */
export function VisibilitySection({ scope, card }: { scope: CommandScope; card: number }) {
  const [vis, setVis] = useState<Visibility | null>(null);
  const [chosen, setChosen] = useState<number[]>([]);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const target: VisibilityTarget = { card };
  const [pending, setPending] = useState(() => visibilityCommand.pending(scope, target) !== 'none');

  const chosenText = JSON.stringify([...new Set(chosen)].sort((a, b) => a - b));
  useFormReport({ dirty: vis !== null && chosenText !== JSON.stringify(vis.site_ids), canSave: !pending, pending: busy, uncertain: pending });

  const load = useCallback(async () => {
    try {
      const v = await readVisibility(scope.organization, card);
      setVis(v);
      setChosen(v.site_ids);
    } catch (error) {
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : VISIBILITY.unconfirmed });
    }
  }, [scope.organization, card]);
  useEffect(() => void load(), [load]);

  const settle = async (run: () => Promise<GuardedOutcome<VisibilityTarget>>) => {
    setBusy(true);
    setMessage(null);
    try {
      const outcome = await run();
      setPending(false);
      if (outcome.state === 'committed') setMessage({ kind: 'info', text: VISIBILITY.confirmed });
      else setMessage({ kind: 'refusal', text: visibilityReason(String((outcome.receipt.target as { reason?: string }).reason)) });
      await load();
    } catch (error) {
      setPending(visibilityCommand.pending(scope, target) !== 'none');
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
      emit(CARD_VISIBILITY_CHANGE, { card });
    }
  };

  const save = () => {
    if (!vis) return;
    if (visibilityFull(scope.actor, scope.organization)) return setMessage({ kind: 'refusal', text: STEP.busy });
    const site_ids = [...new Set(chosen)].sort((a, b) => a - b);
    void settle(() => visibilityCommand.start({ ...scope, site: null }, target, (key) => ({
      organization: scope.organization, site_ids, expected_revision: vis.revision, command_id: key,
    })));
  };

  return (
    <section className="tc-card" aria-label={VISIBILITY.title(card)}>
      <h3>{VISIBILITY.title(card)}</h3>
      {pending && (
        <Notice kind="warning" actions={<Button busy={busy} onClick={() => void settle(() => visibilityCommand.resume({ ...scope, site: null }, target))}>{STEP.check}</Button>}>
          {STEP.busy}
        </Notice>
      )}
      {vis && (
        <>
          <div className="tc-row">
            {vis.active_sites.map((s) => (
              <label key={s.id} className="tc-row">
                <input type="checkbox" checked={chosen.includes(s.id)} disabled={!vis.can_manage_visibility}
                  onChange={(e) => setChosen((c) => (e.target.checked ? [...c, s.id] : c.filter((x) => x !== s.id)))} />
                {s.name}
              </label>
            ))}
          </div>
          {vis.can_manage_visibility && (
            <div className="tc-row">
              <Button variant="ghost" onClick={() => setChosen(vis.active_sites.map((s) => s.id))}>{VISIBILITY.all(vis.active_sites.length)}</Button>
              <Button variant="ghost" onClick={() => setChosen([])}>{VISIBILITY.revoke}</Button>
              <Button variant="primary" busy={busy} busyText="Сохраняем…" disabled={pending} onClick={save}>{VISIBILITY.save}</Button>
            </div>
          )}
        </>
      )}
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
    </section>
  );
}
