import { useCallback, useEffect, useState } from 'react';
import { MACHINE_INTENT } from '../../../frame/events';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readMachine, type MachineState, type StepExtrasData } from './api';
import { useCardInput } from './cardInput';
import { localTime } from './format';
import { closeChecked, currentDecision, decidePolicy, machineHistoryCount, observe, reconcileObservation, repeatObservation, storedMachine, type MachineOutcome } from './machineCommands';
import { MACHINE_TEXT } from './texts';
import { useLatestRead } from './useLatest';

interface Props {
  actor: number;
  organizationId: number;
  stepId: number;
  online: boolean;
  equipment: StepExtrasData['equipment'];
  /** Show the machine's code, name and inventory number (off when the card shows them itself). */
  showCard?: boolean;
}

/** The step's machine: its card, run/stop observations kept as machine-action records, and their reconciliation. */
export function MachineSection({ actor, organizationId: org, stepId, online, equipment, showCard = true }: Props) {
  const [state, setState] = useState<MachineState | null>(null);
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<MachineOutcome | null>(null);
  const [decision, setDecision] = useState<string | null>(null);
  const [, bump] = useState(0);
  useFormReport({ dirty: reason !== '', pending: busy });
  useCardInput(reason !== '' || busy);

  const latest = useLatestRead();

  const load = useCallback(async () => {
    const current = latest();
    try {
      const answer = await readMachine(org, stepId);
      if (current()) setState(answer);
    } catch {
      if (current()) setState(null);
    }
  }, [org, stepId, latest]);
  useEffect(() => {
    setState(null);
    void load();
  }, [load]);
  useEffect(() => {
    const again = () => bump((n) => n + 1);
    window.addEventListener(MACHINE_INTENT, again);
    window.addEventListener('storage', again);
    return () => {
      window.removeEventListener(MACHINE_INTENT, again);
      window.removeEventListener('storage', again);
    };
  }, []);

  if (!equipment) {
    // The card that shows the machine's identity already says that none is assigned.
    if (!showCard) return null;
    return (
      <section className="worker-extras-block" aria-label={MACHINE_TEXT.title}>
        <h3>{MACHINE_TEXT.title}</h3>
        <p className="empty">{MACHINE_TEXT.noMachine}</p>
      </section>
    );
  }
  const stored = storedMachine(actor, org, equipment.id);
  const history = machineHistoryCount(actor, org, equipment.id);
  const last = state?.observations[0];

  const run = async (work: () => Promise<MachineOutcome>) => {
    setBusy(true);
    try {
      const result = await work();
      setOutcome(result);
      if (result.state === 'confirmed') {
        setReason('');
        setDecision(null);
      } else if (storedMachine(actor, org, equipment.id) !== null) {
        // The reason lives on in the device record; it is no longer unsent input of the form.
        setReason('');
      }
      await load();
    } finally {
      setBusy(false);
    }
  };
  const send = (to: 'run' | 'stop') =>
    state && void run(() => observe(actor, org, { step: stepId, equipment: equipment.id, state: to, reason: reason.trim(), expectedSequence: state.sequence }));

  return (
    <section className="worker-extras-block" aria-label={MACHINE_TEXT.title}>
      <h3>{MACHINE_TEXT.title}</h3>
      {showCard && (
        <>
          <p>
            <strong>
              {equipment.code} · {equipment.name}
            </strong>
          </p>
          <p className="caption">
            {equipment.model} · инв. {equipment.inventory_number}
          </p>
        </>
      )}
      {last && (
        <p className="caption">
          {MACHINE_TEXT.lastState}
          {MACHINE_TEXT.states[last.state] ?? last.state} · {localTime(last.observed_at)}
          {last.reason && ` · ${last.reason}`}
        </p>
      )}
      {stored !== null && stored !== 'damaged' && (stored.mode === 'policy' || stored.mode === 'ideal') ? (
        <Notice
          kind="warning"
          actions={
            <>
              <Button onClick={() => void run(() => repeatObservation(actor, org, equipment.id))} busy={busy} disabled={!online}>
                {MACHINE_TEXT.repeat}
              </Button>
              <Button variant="ghost" disabled={!online || busy} onClick={() => void currentDecision(org, equipment.id).then(setDecision, () => setDecision(MACHINE_TEXT.unknown))}>
                {MACHINE_TEXT.readDecision}
              </Button>
              <Button variant="ghost" disabled={busy || decision === null} onClick={() => void run(() => closeChecked(actor, org, equipment.id))}>
                {MACHINE_TEXT.closeChecked}
              </Button>
            </>
          }
        >
          {`${MACHINE_TEXT.pending} ${stored.label}`}
          {decision && (
            <>
              <br />
              {decision}
            </>
          )}
        </Notice>
      ) : stored !== null ? (
        <Notice
          kind="warning"
          actions={
            stored !== 'damaged' && (
              <>
                <Button onClick={() => void run(() => repeatObservation(actor, org, equipment.id))} busy={busy} disabled={!online}>
                  {MACHINE_TEXT.repeat}
                </Button>
                <Button variant="ghost" onClick={() => void run(() => reconcileObservation(actor, org, equipment.id))} busy={busy} disabled={!online}>
                  {MACHINE_TEXT.reconcile}
                </Button>
              </>
            )
          }
        >
          {stored === 'damaged' ? MACHINE_TEXT.damaged : `${MACHINE_TEXT.pending} ${stored.label} · ${localTime(String(stored.body.observed_at))}`}
          <br />
          <small>{MACHINE_TEXT.reconcileNote}</small>
        </Notice>
      ) : (
        <>
          <div className="worker-machine-actions">
            <Field label={MACHINE_TEXT.reason} value={reason} maxLength={500} onChange={(e) => setReason(e.target.value)} />
            <Button variant="danger" busy={busy} disabled={!online || !state || reason.trim() === ''} onClick={() => send('stop')}>
              {MACHINE_TEXT.stop}
            </Button>
            <Button busy={busy} disabled={!online || !state} onClick={() => send('run')}>
              {MACHINE_TEXT.run}
            </Button>
          </div>
          {state?.policy && (
            <div className="worker-machine-actions" aria-label={MACHINE_TEXT.policyTitle} role="group">
              <span>
                {MACHINE_TEXT.policyNow}
                {state.policy.basis ? MACHINE_TEXT.basis[state.policy.basis] : MACHINE_TEXT.policyNone}
              </span>
              {(['machine_time', 'labor_time'] as const).map((basis) => (
                <Button
                  key={basis}
                  variant="ghost"
                  busy={busy}
                  disabled={!online || state.policy!.basis === basis}
                  onClick={() => void run(() => decidePolicy(actor, org, equipment.id, basis, state.policy!.revision))}
                >
                  {basis === 'machine_time' ? MACHINE_TEXT.setMachine : MACHINE_TEXT.setLabor}
                </Button>
              ))}
            </div>
          )}
        </>
      )}
      {history > 0 && <p className="caption">{`${MACHINE_TEXT.history}${history}`}</p>}
      {outcome && <Notice kind={outcome.state === 'confirmed' ? 'info' : 'refusal'}>{outcome.text}</Notice>}
    </section>
  );
}
