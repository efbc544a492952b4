import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import type { CommandScope, GuardedOutcome } from '../../../frame/journal';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readBalance, type BalancePreview } from '../api';
import { balanceCommand, type BalanceTarget } from '../commands';
import { ruDecimal } from '../format';
import { payloadHash } from '../hashes';
import { BALANCE, STEP } from '../texts';
import type { Card } from '../types';

export function BalanceSection({ scope, card, onOpen }: { scope: CommandScope; card: Card; onOpen(id: number): void }) {
  const [qty, setQty] = useState('20');
  const [preview, setPreview] = useState<BalancePreview | null>(null);
  const [chosen, setChosen] = useState<number[]>([]);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const scopeKeyTarget = { card: card.id, payloadHash: '0'.repeat(64) };
  const [pending, setPending] = useState(() => balanceCommand.pending(scope, scopeKeyTarget) !== 'none');

  useFormReport({ dirty: false, pending: busy, uncertain: pending });

  const compute = async () => {
    const n = /^[1-9]\d{0,5}$/.test(qty) ? Number(qty) : null;
    if (n === null) return setMessage({ kind: 'refusal', text: 'Укажите количество целым положительным числом.' });
    setBusy(true);
    setMessage(null);
    try {
      const p = await readBalance(scope, card.id, n);
      setPreview(p);
      setChosen(p.proposals.map((x) => x.element));
      if (p.proposals.length === 0) setMessage({ kind: 'info', text: BALANCE.none });
    } catch (error) {
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : BALANCE.unconfirmed });
    } finally {
      setBusy(false);
    }
  };

  const settle = async (run: () => Promise<GuardedOutcome<BalanceTarget>>) => {
    setBusy(true);
    setMessage(null);
    try {
      const outcome = await run();
      setPending(false);
      if (outcome.state === 'rejected') return setMessage({ kind: 'refusal', text: outcome.receipt.reason ?? BALANCE.unconfirmed });
      const draft = (outcome.result as { draft_card?: number }).draft_card;
      setMessage({ kind: 'info', text: BALANCE.saved });
      if (draft) onOpen(draft);
    } catch (error) {
      setPending(balanceCommand.pending(scope, scopeKeyTarget) !== 'none');
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
    }
  };

  const apply = () => {
    if (!preview || chosen.length === 0) return;
    void settle(async () => {
      const hash = await payloadHash(card.id, chosen, String(preview.qty), preview.revision);
      return balanceCommand.start(scope, { card: card.id, payloadHash: hash }, (key) => ({
        apply: true, revision: preview.revision, qty: preview.qty, moves: [...new Set(chosen)].sort((a, b) => a - b), idempotency_key: key,
      }));
    });
  };

  return (
    <section className="tc-card" aria-label={BALANCE.title}>
      <h3>{BALANCE.title}</h3>
      {pending && (
        <Notice kind="warning" actions={
          <Button busy={busy} onClick={() => {
            const stored = balanceCommand.read(scope, scopeKeyTarget);
            if (stored) void settle(() => balanceCommand.resume(scope, stored.target));
          }}>{STEP.check}</Button>
        }>{STEP.busy}</Notice>
      )}
      <div className="tc-row">
        <Field label="Количество, шт" inputMode="numeric" value={qty} onChange={(e) => setQty(e.target.value)} />
        <Button busy={busy} busyText="Считаем…" onClick={() => void compute()}>{BALANCE.compute}</Button>
      </div>
      {preview && preview.proposals.length > 0 && (
        <ul className="tc-list">
          {preview.proposals.map((p) => (
            <li key={p.element}>
              <label className="tc-row">
                <input type="checkbox" checked={chosen.includes(p.element)}
                  onChange={(e) => setChosen((c) => (e.target.checked ? [...c, p.element] : c.filter((x) => x !== p.element)))} />
                {`${p.name}: шаг №${p.from_step} → шаг №${p.to_step} · ${ruDecimal(p.load_min)} мин`}
              </label>
            </li>
          ))}
        </ul>
      )}
      {preview && preview.proposals.length > 0 && scope.site === null && (
        <div><Button variant="primary" busy={busy} busyText="Применяем…" disabled={pending || chosen.length === 0} onClick={apply}>{BALANCE.apply}</Button></div>
      )}
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
    </section>
  );
}
