import { useCallback, useEffect, useState } from 'react';
import { COUNTER_READING_INTENT } from '../../../frame/events';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { counterValue } from '../../../frame/journal';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readMeters, type RoutineMeter } from './api';
import { ruDecimal } from './format';
import { recordRoutine, retryRoutine, storedRoutine, storedRoutineMachines, type ReadingOutcome } from './meterCommands';
import { METER_TEXT } from './texts';
import { useLatestRead } from './useLatest';

interface Props {
  actor: number;
  organizationId: number;
  online: boolean;
}

/** "Показания моих станков": one routine reading form per machine, and the readings kept on the device. */
export function RoutineMeters({ actor, organizationId: org, online }: Props) {
  const [meters, setMeters] = useState<RoutineMeter[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [, bump] = useState(0);

  const latest = useLatestRead();

  const load = useCallback(async () => {
    const current = latest();
    try {
      const answer = await readMeters(org);
      if (!current()) return;
      setMeters(answer);
      setFailed(false);
    } catch {
      if (current()) setFailed(true);
    }
  }, [org, latest]);
  useEffect(() => {
    setMeters(null);
    void load();
  }, [load]);
  useEffect(() => {
    const again = () => bump((n) => n + 1);
    window.addEventListener(COUNTER_READING_INTENT, again);
    window.addEventListener('storage', again);
    return () => {
      window.removeEventListener(COUNTER_READING_INTENT, again);
      window.removeEventListener('storage', again);
    };
  }, []);

  const listed = new Set(meters?.map((m) => m.equipment));
  const storedOnly = storedRoutineMachines(actor, org).filter((id) => !listed.has(id));
  return (
    <section className="worker-extras-block" aria-label={METER_TEXT.title}>
      <h3>{METER_TEXT.title}</h3>
      {!online && <Notice kind="warning">{METER_TEXT.offline}</Notice>}
      {failed && <Notice kind="refusal">{METER_TEXT.loadFailed}</Notice>}
      {meters && meters.length === 0 && storedOnly.length === 0 && <p className="empty">{METER_TEXT.none}</p>}
      {meters?.map((m) => <MeterRow key={m.equipment} actor={actor} org={org} online={online} meter={m} onDone={load} />)}
      {storedOnly.map((id) => (
        <MeterRow key={`stored-${id}`} actor={actor} org={org} online={online} meter={null} equipment={id} onDone={load} />
      ))}
    </section>
  );
}

function MeterRow({ actor, org, online, meter, equipment, onDone }: {
  actor: number; org: number; online: boolean; meter: RoutineMeter | null; equipment?: number; onDone(): void;
}) {
  const id = meter?.equipment ?? equipment!;
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<ReadingOutcome | null>(null);
  useFormReport({ dirty: value !== '', pending: busy });
  const stored = storedRoutine(actor, org, id);

  const run = async (work: () => Promise<ReadingOutcome>) => {
    setBusy(true);
    try {
      const result = await work();
      setOutcome(result);
      // Once the reading is applied or kept in its device record, the typed value is no longer
      // unsent input; a refusal keeps it for correction.
      if (result.state === 'confirmed' || storedRoutine(actor, org, id) !== null) setValue('');
      if (result.state !== 'unknown') onDone();
    } finally {
      setBusy(false);
    }
  };

  const submit = () => {
    const text = value.replace(',', '.').trim();
    if (counterValue(text) === null) {
      setOutcome({ state: 'refused', text: METER_TEXT.badValue });
      return;
    }
    void run(() => recordRoutine(actor, org, id, text, meter?.latest_reading ?? null));
  };

  const label = meter ? `${meter.equipment_code} · ${meter.equipment_name}` : `${METER_TEXT.stored}${id}`;
  return (
    <div className="card worker-meter" data-testid={`routine-meter-${id}`}>
      <strong>{label}</strong>
      {meter && (
        <>
          <p>{meter.value === null ? METER_TEXT.unknownValue : `${METER_TEXT.last}${ruDecimal(meter.value)} ч`}</p>
          <p className="caption">{METER_TEXT.cadence[meter.cadence_state] ?? METER_TEXT.cadenceOther}</p>
        </>
      )}
      {stored !== null ? (
        <Notice
          kind="warning"
          actions={
            <Button onClick={() => void run(() => retryRoutine(actor, org, id))} busy={busy} disabled={!online || stored === 'damaged'}>
              {METER_TEXT.retry}
            </Button>
          }
        >
          {stored === 'damaged' ? METER_TEXT.damaged : `${METER_TEXT.unknown} ${ruDecimal(stored.body.value)} ч`}
        </Notice>
      ) : (
        meter?.can_record_routine && (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              submit();
            }}
          >
            <Field label={METER_TEXT.value} inputMode="decimal" value={value} onChange={(e) => setValue(e.target.value)} />
            <Button type="submit" variant="primary" busy={busy} disabled={!online || value.trim() === ''}>
              {METER_TEXT.record}
            </Button>
          </form>
        )
      )}
      {outcome && <Notice kind={outcome.state === 'confirmed' ? 'info' : 'refusal'}>{outcome.text}</Notice>}
    </div>
  );
}
