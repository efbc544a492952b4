import { useRef, useState } from 'react';
import { TransportError } from '../../../frame/api/client';
import { enqueueAction } from '../../../frame/journal/offlineQueue';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { sendQuantityFact, type Step } from '../api';
import { QTY_TEXT } from '../labels';
import type { Lot } from '../lots/api';
import { dropQuantityKey, quantityKeyName, takeQuantityKey } from '../quantityKey';

const QTY = /^\d{1,12}(\.\d{1,3})?$/;
/** Lot states a fact may name as its source. */
const SOURCE_STATUSES = ['wip', 'good', 'rework', 'scrap'];

/** The lots of this step a fact may name as its source, in the order the service lists them. */
export function sourceLots(lots: readonly Lot[] | null, step: number): Lot[] {
  return (lots ?? []).filter((l) => l.step === step && SOURCE_STATUSES.includes(l.status));
}

interface Props {
  organization: number;
  site: number | null;
  order: number;
  step: Step;
  manager: boolean;
  /** The order's lots as last read; null until read or when the read failed. */
  lots: readonly Lot[] | null;
  onRecorded(): void;
}

/** The quantity fact form of one running or blocked step. */
export function QuantityFact({ organization, site, order, step, manager, lots, onRecorded }: Props) {
  const { me } = useAuth();
  const [qty, setQty] = useState('');
  const [reason, setReason] = useState('');
  const [lot, setLot] = useState('');
  const choices = sourceLots(lots, step.id);
  // A lot that left this step since it was chosen is no longer offered, nor sent.
  const sourceLot = choices.some((l) => String(l.id) === lot) ? Number(lot) : null;
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const busy = useRef(false);
  const [sending, setSending] = useState(false);
  useFormReport({ dirty: qty !== '' || reason !== '' || sourceLot !== null, pending: sending });
  const q = step.quantities;

  const send = async (kind: string) => {
    if (busy.current || !me) return;
    if (!QTY.test(qty) || Number(qty) <= 0) {
      setMessage({ ok: false, text: QTY_TEXT.badQty });
      return;
    }
    const values = { qty, source_lot: sourceLot, reason };
    const name = quantityKeyName(organization, order, step.id, kind, values);
    let key: string;
    try {
      key = takeQuantityKey(name);
    } catch (e) {
      setMessage({ ok: false, text: (e as Error).message });
      return;
    }
    busy.current = true;
    setSending(true);
    setMessage(null);
    try {
      await sendQuantityFact(organization, site, step.id, { kind, ...values, idempotency_key: key });
      dropQuantityKey(name);
      setQty('');
      setReason('');
      setLot('');
      setMessage({ ok: true, text: QTY_TEXT.recorded });
      onRecorded();
    } catch (e) {
      if (e instanceof TransportError && kind === 'scrap' && reason.trim() === '') {
        // The device queue takes scrap only with its reason and would refuse this fact for good; the stored key
        // stays, so a repeat once the connection is back is applied at most once.
        setMessage({ ok: false, text: QTY_TEXT.scrapNotQueued });
      } else if (e instanceof TransportError) {
        try {
          await enqueueAction(me.id, organization, {
            client_id: key,
            action_type: 'quantity_fact',
            payload: { step_id: step.id, kind, qty, source_lot: sourceLot, reason },
          });
          dropQuantityKey(name);
          setQty('');
          setReason('');
          setLot('');
          setMessage({ ok: true, text: QTY_TEXT.queued });
        } catch (queueError) {
          setMessage({ ok: false, text: queueError instanceof Error ? queueError.message : String(queueError) });
        }
      } else {
        setMessage({ ok: false, text: e instanceof Error ? e.message : String(e) });
      }
    } finally {
      busy.current = false;
      setSending(false);
    }
  };

  const kinds: [string, string][] = [['good', 'Годное'], ['scrap', 'Брак'], ['rework', 'Исправлено'], ['transfer', 'Передать далее']];
  if (manager) kinds.push(['shortfall', 'Разрешить недовыпуск']);
  return (
    <section className="card orders-quantity" aria-label={`Количественный факт · ${step.name}`}>
      <h3>{`Количественный факт · ${step.name}`}</h3>
      <p className="muted">
        {`Вход ${q.input} · разрешено pull ${step.pull_authorized_qty} · годное ${q.good} · брак ${q.scrap} · в работе ${q.in_work} · доступно к передаче ${q.available_to_transfer}`}
      </p>
      <label>
        Количество
        <input type="number" step="0.001" min="0" inputMode="decimal" value={qty} onChange={(e) => setQty(e.target.value)} />
      </label>
      <label>
        Исходная партия
        <select value={sourceLot === null ? '' : String(sourceLot)} onChange={(e) => setLot(e.target.value)}>
          <option value="">Не требуется</option>
          {choices.map((l) => (
            <option key={l.id} value={String(l.id)}>{`${l.code} · ${l.qty}`}</option>
          ))}
        </select>
      </label>
      <label>
        Причина недовыпуска
        <input type="text" maxLength={500} value={reason} onChange={(e) => setReason(e.target.value)} />
      </label>
      <div className="actions">
        {kinds.map(([kind, label]) => (
          <button key={kind} type="button" disabled={sending} onClick={() => void send(kind)}>{label}</button>
        ))}
      </div>
      {message && <p className={message.ok ? 'success' : 'error'} role={message.ok ? 'status' : 'alert'}>{message.text}</p>}
    </section>
  );
}
