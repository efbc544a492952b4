import { useEffect, useState, type ReactNode } from 'react';
import { Button } from '../../../frame/components/Button';
import type { Operation, OperationDetail } from '../api';
import { machineRecordBlocks } from '../machine';
import { sendWorkerAction, type SendOutcome } from '../send';
import { FORM_TEXT } from '../texts';

const QTY = /^\d{1,12}(\.\d{1,3})?$/;
const validQty = (s: string) => QTY.test(s) && /[1-9]/.test(s);

interface Props {
  op: Operation & Partial<OperationDetail>;
  user: number;
  organization: number;
  /** Called after an action the service applied. */
  onApplied(): void;
  onDirty(dirty: boolean): void;
}

function Form({ title, children, outcome }: { title: string; children: ReactNode; outcome: SendOutcome | null }) {
  return (
    <section className="card worker-form" aria-label={title}>
      <h4>{title}</h4>
      {children}
      {outcome && <p className={outcome.applied ? 'success' : 'muted'} role="status">{outcome.text}</p>}
    </section>
  );
}

/** Good, scrap and andon of one operation; enabled while it runs or is stopped. */
export function FactForms({ op, user, organization, onApplied, onDirty }: Props) {
  const enabled = op.status === 'in_progress' || op.status === 'blocked';
  const [good, setGood] = useState('');
  const [scrap, setScrap] = useState('');
  const [reason, setReason] = useState('');
  const [topic, setTopic] = useState<string>(FORM_TEXT.defaultTopic);
  const [what, setWhat] = useState('');
  const [busy, setBusy] = useState<string | null>(null);
  const [outcomes, setOutcomes] = useState<Record<string, SendOutcome | null>>({});
  const lot = op.requires_input_lot ? (op.input_lots?.[0] ?? null) : null;

  const dirty = good !== '' || scrap !== '' || reason !== '' || what !== '' || topic !== FORM_TEXT.defaultTopic || busy !== null;
  useEffect(() => onDirty(dirty), [dirty, onDirty]);

  const send = async (form: string, type: 'quantity_fact' | 'andon_open', payload: Record<string, unknown>, clear: () => void) => {
    // A signal always goes; a fact waits for an open machine action of the step.
    const blocked = type === 'quantity_fact' ? machineRecordBlocks(user, organization, op.id) : null;
    if (blocked) {
      setOutcomes((o) => ({ ...o, [form]: { applied: false, queued: false, text: blocked } }));
      return;
    }
    setBusy(form);
    setOutcomes((o) => ({ ...o, [form]: null }));
    const outcome = await sendWorkerAction(user, organization, { action_type: type, payload: { step_id: op.id, ...payload } });
    // Input that never reached the queue stays for another try; a queued action is never typed twice.
    if (outcome.queued) clear();
    setBusy(null);
    setOutcomes((o) => ({ ...o, [form]: outcome }));
    if (outcome.applied) onApplied();
  };
  const qtyInput = (value: string, set: (v: string) => void) => (
    <label>
      {FORM_TEXT.qty}
      <input inputMode="decimal" value={value} disabled={!enabled} onChange={(e) => set(e.target.value.replace(/,/g, '.'))} />
    </label>
  );

  return (
    <div className="worker-forms">
      <Form title={FORM_TEXT.partial} outcome={outcomes.good ?? null}>
        {qtyInput(good, setGood)}
        {op.requires_input_lot && <p className="caption">{lot ? `${FORM_TEXT.lot}${lot.code}` : FORM_TEXT.noLot}</p>}
        <Button variant="primary" disabled={!enabled || !validQty(good) || busy !== null}
          onClick={() => void send('good', 'quantity_fact', { kind: 'good', qty: good, reason: '', source_lot: lot?.id ?? null }, () => setGood(''))}>
          {FORM_TEXT.recordGood}
        </Button>
      </Form>
      <Form title={FORM_TEXT.scrap} outcome={outcomes.scrap ?? null}>
        {qtyInput(scrap, setScrap)}
        <label>
          {FORM_TEXT.reason}
          <input value={reason} disabled={!enabled} maxLength={500} onChange={(e) => setReason(e.target.value)} />
        </label>
        <Button variant="primary" disabled={!enabled || !validQty(scrap) || reason.trim() === '' || busy !== null}
          onClick={() => void send('scrap', 'quantity_fact', { kind: 'scrap', qty: scrap, reason: reason.trim(), source_lot: null }, () => { setScrap(''); setReason(''); })}>
          {FORM_TEXT.recordScrap}
        </Button>
      </Form>
      <Form title={FORM_TEXT.andon} outcome={outcomes.andon ?? null}>
        <label>
          {FORM_TEXT.topic}
          <input value={topic} disabled={!enabled} maxLength={200} onChange={(e) => setTopic(e.target.value)} />
        </label>
        <label>
          {FORM_TEXT.happened}
          <textarea value={what} disabled={!enabled} maxLength={4000} onChange={(e) => setWhat(e.target.value)} />
        </label>
        <Button variant="danger" disabled={!enabled || topic.trim() === '' || busy !== null}
          onClick={() => void send('andon', 'andon_open', { title: topic.trim(), description: what.trim() }, () => { setTopic(FORM_TEXT.defaultTopic); setWhat(''); })}>
          {FORM_TEXT.callMaster}
        </Button>
      </Form>
    </div>
  );
}
