import { useCallback, useEffect, useMemo, useState } from 'react';
import { on } from '../../../frame/events';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readCounters, readFacts, readReadings, readRegimens, readTasks, type Counter, type Machine, type MaintenanceFact, type MaintenanceTask, type Reading, type Regimen } from '../api';
import type { MaintenanceOperation, MaintenanceResource } from '../commands';
import { checkMaintenanceWrite, startMaintenanceWrite, writePending, type WriteScope } from '../maintenanceWrite';
import { READING_EVENT, recordReading, retryReading, storedReading, type NewReading, type ReadingScope } from '../readingIntent';
import { CountersPanel } from './CountersPanel';
import { FactsPanel } from './FactsPanel';
import { RegimensPanel } from './RegimensPanel';

export interface CardData {
  counters: Counter[];
  readings: Record<number, Reading[]>;
  regimens: Regimen[];
  facts: MaintenanceFact[];
  tasks: MaintenanceTask[];
}

export type Write = (resource: MaintenanceResource, operation: MaintenanceOperation, targetId: number | null, fields: Record<string, unknown>) => Promise<boolean>;

interface Props {
  machine: Machine;
  actor: number;
  organization: number;
  mayWrite: boolean;
}

/** "Техническое обслуживание" of one machine: counters and readings, regimens, facts and tasks. */
export function MaintenanceSection({ machine, actor, organization, mayWrite }: Props) {
  const scope: WriteScope = useMemo(() => ({ actor, organization, site: machine.site, equipment: machine.id }), [actor, organization, machine.site, machine.id]);
  const readingScope: ReadingScope = scope;
  const [data, setData] = useState<CardData | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<{ text: string; ok: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const [pendingWrite, setPendingWrite] = useState(() => writePending(scope));
  const [pendingReading, setPendingReading] = useState(() => storedReading(readingScope) !== null);

  const load = useCallback(async () => {
    try {
      const [counters, regimens, facts, tasks] = await Promise.all([
        readCounters(organization, machine.id), readRegimens(organization, machine.id), readFacts(organization, machine.id), readTasks(organization, machine.id),
      ]);
      const readings: Record<number, Reading[]> = {};
      await Promise.all(counters.map(async (c) => (readings[c.id] = await readReadings(organization, c.id))));
      setData({ counters, readings, regimens, facts, tasks });
      setError(null);
    } catch (e) {
      setError(`${e instanceof Error ? e.message : String(e)} Ниже ранее прочитанный снимок.`);
    }
  }, [organization, machine.id]);

  const refreshPending = useCallback(() => {
    setPendingWrite(writePending(scope));
    setPendingReading(storedReading(readingScope) !== null);
  }, [scope, readingScope]);

  useEffect(() => {
    void load();
    refreshPending();
    const stop = on(READING_EVENT, refreshPending);
    window.addEventListener('storage', refreshPending);
    return () => {
      stop();
      window.removeEventListener('storage', refreshPending);
    };
  }, [load, refreshPending]);

  const run = async <T extends { state: string; text: string }>(work: () => Promise<T>): Promise<boolean> => {
    setBusy(true);
    setNotice(null);
    try {
      const outcome = await work();
      setNotice({ text: outcome.text, ok: outcome.state === 'committed' || outcome.state === 'confirmed' });
      return outcome.state === 'committed' || outcome.state === 'confirmed';
    } finally {
      refreshPending();
      setBusy(false);
      await load();
    }
  };

  // Leaving the card while a write runs or an original awaits its check is confirmed by the work area.
  useFormReport({ dirty: false, pending: busy, uncertain: pendingWrite || pendingReading });

  const write: Write = (resource, operation, targetId, fields) => run(() => startMaintenanceWrite(scope, resource, operation, targetId, fields));
  const record = (input: NewReading) => run(() => recordReading(readingScope, input));

  return (
    <section className="maintenance-section" aria-label="Техническое обслуживание">
      <h3>Техническое обслуживание</h3>
      {error && <div className="notice notice-warning" role="alert">{error}</div>}
      {notice && <div className={`notice${notice.ok ? '' : ' notice-warning'}`} role="status">{notice.text}</div>}
      {pendingWrite && (
        <div className="notice notice-warning">
          Сначала проверьте исходную запись ТО.{' '}
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void run(() => checkMaintenanceWrite(scope))}>
            Проверить исходную команду ТО
          </button>
        </div>
      )}
      {pendingReading && (
        <div className="notice notice-warning">
          Сначала завершите исходное показание этого станка.{' '}
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void run(() => retryReading(readingScope))}>
            Повторить исходное показание
          </button>
        </div>
      )}
      {data && (
        <>
          <CountersPanel data={data} machine={machine} busy={busy} mayWrite={mayWrite} write={write} record={record} />
          <RegimensPanel data={data} machine={machine} busy={busy} mayWrite={mayWrite} write={write} />
          <FactsPanel data={data} machine={machine} busy={busy} mayWrite={mayWrite} write={write} />
        </>
      )}
    </section>
  );
}
