// Sections of the worker workspace kept apart from the operations list: the step's machine,
// routine meters, self-checks, documents and work standard, and the additional-task and one-off
// work tabs. The workspace mounts these.
import { useCallback, useEffect, useState } from 'react';
import { Notice } from '../../../frame/components/Notice';
import { useAuth } from '../../../frame/session/SessionProvider';
import { readStepExtras, type StepExtrasData } from './api';
import { Documents } from './Documents';
import { MachineSection } from './MachineSection';
import { RoutineMeters } from './RoutineMeters';
import { SelfChecks } from './SelfChecks';
import { useLatestRead } from './useLatest';
import { EXTRAS_TEXT } from './texts';
import './extras.css';

export { AdditionalTasksTab, type AdditionalTasksTabProps } from './AdditionalTasks';
export { ManualWorksTab, type ManualWorksTabProps } from './ManualWorks';
export { RoutineMeters } from './RoutineMeters';
export { safeFileName, documentDownloadPath } from './records';
export { stepMachineRecord, STEP_BLOCK_TEXT } from './machineCommands';

export interface StepExtrasProps {
  /** Order step the detail shows. */
  stepId: number;
  /** Current membership's organisation. */
  organizationId: number;
  online: boolean;
  /** Show the routine meter block here (default true; false when the board's header shows it). */
  showMeters?: boolean;
  /** Show the work standard here (default true; false when the card shows it from its own detail). */
  showStandard?: boolean;
  /** Show the machine's identity in the machine section (default true; false when the card shows it). */
  showMachineCard?: boolean;
}

export function StepExtras({ stepId, organizationId, online, showMeters = true, showStandard = true, showMachineCard = true }: StepExtrasProps) {
  const { me } = useAuth();
  const [data, setData] = useState<StepExtrasData | null>(null);
  const [failed, setFailed] = useState(false);

  const latest = useLatestRead();

  const load = useCallback(async () => {
    const current = latest();
    try {
      const answer = await readStepExtras(organizationId, stepId);
      if (!current()) return;
      setData(answer);
      setFailed(false);
    } catch {
      if (current()) setFailed(true);
    }
  }, [organizationId, stepId, latest]);
  useEffect(() => {
    setData(null);
    setFailed(false);
    void load();
  }, [load]);

  if (!me) return null;
  return (
    <div className="worker-extras" data-testid="step-extras">
      {failed && <Notice kind="refusal">{EXTRAS_TEXT.loadFailed}</Notice>}
      {!data && !failed && <p className="caption">{EXTRAS_TEXT.loading}</p>}
      {data && (
        <>
          <MachineSection actor={me.id} organizationId={organizationId} stepId={stepId} online={online} equipment={data.equipment} showCard={showMachineCard} />
          {showMeters && <RoutineMeters actor={me.id} organizationId={organizationId} online={online} />}
          <SelfChecks organizationId={organizationId} stepId={stepId} checks={data.self_checks} lots={data.lots} online={online} onSaved={() => void load()} />
          <Documents organizationId={organizationId} context={`worker-tasks/${stepId}`} documents={data.documents} />
          {showStandard && data.standard && (
            <section className="worker-extras-block">
              <h3>{`${EXTRAS_TEXT.standard}${data.standard.code}${EXTRAS_TEXT.version}${data.standard.version}`}</h3>
              <strong>{data.standard.title}</strong>
              <p>{data.standard.summary || EXTRAS_TEXT.noSummary}</p>
            </section>
          )}
        </>
      )}
    </div>
  );
}
