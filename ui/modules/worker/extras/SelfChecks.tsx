import { useId, useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { newCommandKey, thousandths } from '../../../frame/journal';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { postInspection, type Lot, type SelfCheck } from './api';
import { useCardInput } from './cardInput';
import { CHECK_TEXT } from './texts';

export const MAX_PHOTO_BYTES = 20 * 1024 * 1024;

interface Props {
  organizationId: number;
  stepId: number;
  checks: SelfCheck[];
  lots: Lot[];
  online: boolean;
  onSaved(): void;
}

const checkKey = (c: SelfCheck) => `${c.gate_id}:${c.lot?.id ?? ''}`;

/** The check's name and, for a check of one lot, the lot and what of it is left to check. */
export const checkLabel = (c: SelfCheck) => c.name + (c.lot ? `${CHECK_TEXT.dot}${c.lot.code}${CHECK_TEXT.remaining}${c.lot.remaining}` : '');

/** "Проверки назначенной операции": one button per open check and the result form of the chosen one. */
export function SelfChecks({ organizationId, stepId, checks, lots, online, onSaved }: Props) {
  const [open, setOpen] = useState<SelfCheck | null>(null);
  const pending = checks.filter((c) => !c.confirmed);
  return (
    <section className="worker-extras-block" aria-label={CHECK_TEXT.title}>
      <h3>{CHECK_TEXT.title}</h3>
      {pending.length === 0 && !open && <p className="empty">{CHECK_TEXT.none}</p>}
      {!open &&
        pending.map((c) => (
          <Button key={checkKey(c)} onClick={() => setOpen(c)}>
            {checkLabel(c)}
          </Button>
        ))}
      {open && (
        <CheckForm
          key={checkKey(open)}
          org={organizationId}
          step={stepId}
          check={open}
          lots={lots}
          online={online}
          onClose={() => {
            setOpen(null);
            onSaved();
          }}
        />
      )}
    </section>
  );
}

function CheckForm({ org, step, check, lots, online, onClose }: {
  org: number; step: number; check: SelfCheck; lots: Lot[]; online: boolean; onClose(): void;
}) {
  const ids = useId();
  const [clientId, setClientId] = useState(newCommandKey);
  const [boxes, setBoxes] = useState<boolean[]>(() => check.checklist.map(() => false));
  // A check of one lot names that lot only; a check of the step lets the worker choose among its lots.
  const fixed = check.lot ?? null;
  const [lot, setLot] = useState<number | null>(fixed?.id ?? null);
  const [qty, setQty] = useState('');
  const [measurements, setMeasurements] = useState('');
  const [photo, setPhoto] = useState<File | null>(null);
  const [signed, setSigned] = useState(false);
  const [comment, setComment] = useState('');
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const dirty = !saved && (boxes.some(Boolean) || qty !== '' || measurements !== '' || photo !== null || signed || comment !== '');
  useFormReport({ dirty, pending: busy });
  useCardInput(dirty || busy);

  const send = async (passed: boolean) => {
    const q = qty.replace(',', '.').trim();
    if (lot !== null && q === '') return setMessage({ ok: false, text: CHECK_TEXT.lotQty });
    if (q !== '' && ((thousandths(q) ?? 0n) < 1n || !/^\d{1,12}(\.\d{1,3})?$/.test(q))) return setMessage({ ok: false, text: CHECK_TEXT.badQty });
    if (photo && photo.size > MAX_PHOTO_BYTES) return setMessage({ ok: false, text: CHECK_TEXT.photoTooBig });
    if (passed && (!boxes.every(Boolean) || (check.require_signature && !signed) || (check.require_photo && !photo))) {
      return setMessage({ ok: false, text: CHECK_TEXT.incomplete });
    }
    const lines = measurements.split('\n').map((l) => l.trim()).filter((l) => l !== '');
    const form = new FormData();
    form.append('organization', String(org));
    form.append('client_id', clientId);
    form.append('step', String(step));
    form.append('gate_id', String(check.gate_id));
    form.append('passed', String(passed));
    form.append('checklist', JSON.stringify(boxes));
    form.append('signed', String(signed));
    form.append('comment', comment);
    form.append('production_lot', lot === null ? '' : String(lot));
    form.append('qty', q);
    form.append('measurements', JSON.stringify(lines));
    if (photo) form.append('photo', photo, photo.name);
    setBusy(true);
    setMessage(null);
    try {
      const a = (await postInspection(org, form)) as Record<string, unknown> | null;
      const ok = !!a && typeof a.id === 'number' && a.id > 0 && a.step === step && a.gate_id === check.gate_id && a.production_lot === lot && a.passed === passed;
      setSaved(ok);
      setMessage({ ok, text: ok ? CHECK_TEXT.saved : CHECK_TEXT.mismatch });
    } catch (e) {
      setMessage({ ok: false, text: e instanceof Error ? e.message : CHECK_TEXT.mismatch });
    } finally {
      setBusy(false);
    }
  };

  const next = () => {
    setClientId(newCommandKey());
    onClose();
  };

  return (
    <form className="card worker-check" onSubmit={(e) => e.preventDefault()}>
      <strong>{`${CHECK_TEXT.control}${check.name}`}</strong>
      <p className="caption">{`${CHECK_TEXT.method}${check.method || CHECK_TEXT.noMethod}`}</p>
      {check.checklist.map((item, i) => (
        <label key={i} className="check-row">
          <input type="checkbox" checked={boxes[i]} disabled={saved} onChange={(e) => setBoxes((b) => b.map((v, j) => (j === i ? e.target.checked : v)))} />
          {item}
        </label>
      ))}
      <div className="field">
        <label htmlFor={`${ids}-lot`}>{CHECK_TEXT.lot}</label>
        {fixed ? (
          <select id={`${ids}-lot`} value={fixed.id} disabled>
            <option value={fixed.id}>{`${fixed.code}${CHECK_TEXT.remaining}${fixed.remaining}`}</option>
          </select>
        ) : (
          <select id={`${ids}-lot`} value={lot ?? ''} disabled={saved} onChange={(e) => setLot(e.target.value === '' ? null : Number(e.target.value))}>
            <option value="">{CHECK_TEXT.noLot}</option>
            {lots.map((l) => (
              <option key={l.id} value={l.id}>
                {l.code}
                {l.qty ? `${CHECK_TEXT.remaining}${l.qty}` : ''}
              </option>
            ))}
          </select>
        )}
      </div>
      <Field label={CHECK_TEXT.qty} inputMode="decimal" value={qty} disabled={saved} onChange={(e) => setQty(e.target.value)} />
      <div className="field">
        <label htmlFor={`${ids}-m`}>{CHECK_TEXT.measurements}</label>
        <textarea id={`${ids}-m`} value={measurements} disabled={saved} onChange={(e) => setMeasurements(e.target.value)} />
      </div>
      {check.require_photo && (
        <div className="field">
          <label htmlFor={`${ids}-photo`}>{CHECK_TEXT.photo}</label>
          <input id={`${ids}-photo`} type="file" accept="image/*" capture="environment" disabled={saved} onChange={(e) => setPhoto(e.target.files?.[0] ?? null)} />
        </div>
      )}
      <label className="check-row">
        <input type="checkbox" checked={signed} disabled={saved} onChange={(e) => setSigned(e.target.checked)} />
        {CHECK_TEXT.sign}
      </label>
      <Field label={CHECK_TEXT.comment} value={comment} disabled={saved} onChange={(e) => setComment(e.target.value)} />
      {message && <Notice kind={message.ok ? 'info' : 'refusal'}>{message.text}</Notice>}
      {saved ? (
        <Button variant="primary" onClick={next}>
          {CHECK_TEXT.next}
        </Button>
      ) : (
        <div className="actions">
          <Button variant="primary" busy={busy} disabled={!online} onClick={() => void send(true)}>
            {CHECK_TEXT.pass}
          </Button>
          <Button variant="danger" busy={busy} disabled={!online} onClick={() => void send(false)}>
            {CHECK_TEXT.fail}
          </Button>
        </div>
      )}
    </form>
  );
}
