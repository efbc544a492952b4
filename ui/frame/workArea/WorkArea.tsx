import { createContext, useContext, useEffect, useId, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { Link, useLocation } from 'react-router';
import { useAuth } from '../session/SessionProvider';
import { DEFAULT_FORM_MESSAGE, DEFAULT_STEP, STEP_NAMES, summarize, workAreaStore, type FormReport } from './store';

const StepContext = createContext<number | null>(null);

/**
 * The page context of a work page: carries the guide step of the page and collects the state of
 * every form inside it, so that leaving the page with unsaved or unconfirmed input asks first.
 */
export function WorkArea({ step = DEFAULT_STEP, children }: { step?: number; children: ReactNode }) {
  const { orgId } = useAuth();
  const [ready, setReady] = useState(false);
  useEffect(() => {
    const close = workAreaStore.open(step, orgId);
    setReady(true);
    return close;
    // The organisation is followed below without dropping the reports.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step]);
  useEffect(() => workAreaStore.setOrganization(orgId), [orgId]);
  return (
    <StepContext.Provider value={step}>
      <GuideArrival step={step} />
      {ready && children}
    </StepContext.Provider>
  );
}

/** The guard state of the area on screen. */
export function useWorkAreaSummary() {
  const area = useSyncExternalStore(workAreaStore.subscribe, workAreaStore.snapshot, workAreaStore.snapshot);
  return { ...summarize(area), step: area?.step ?? DEFAULT_STEP };
}

/** Reports a form's state to the enclosing work area; the report goes when the form does. */
export function useFormReport(report: Partial<FormReport> & { dirty: boolean }): void {
  const id = useId();
  const step = useContext(StepContext) ?? DEFAULT_STEP;
  const { orgId } = useAuth();
  const full: FormReport = {
    dirty: report.dirty,
    canSave: report.canSave ?? false,
    message: report.message ?? DEFAULT_FORM_MESSAGE,
    pending: report.pending ?? false,
    uncertain: report.uncertain ?? false,
  };
  const key = JSON.stringify(full);
  useEffect(() => {
    workAreaStore.report(id, JSON.parse(key) as FormReport, orgId, step);
  }, [id, key, orgId, step]);
  useEffect(() => () => workAreaStore.remove(id), [id]);
}

function serialise(value: unknown): string {
  return JSON.stringify(value) ?? 'null';
}

/**
 * The baseline of a form that edits one value object: stored when the form becomes active, reset on
 * a change of organisation or of the form's identity; the form is dirty while the value differs.
 */
export function useSnapshotBaseline(value: unknown, options: { active: boolean; identity?: string | number | null }) {
  const { orgId } = useAuth();
  const current = serialise(value);
  const [baseline, setBaseline] = useState<string | null>(null);
  const latest = useRef(current);
  latest.current = current;
  useEffect(() => {
    setBaseline(options.active ? latest.current : null);
  }, [options.active, options.identity, orgId]);
  return {
    dirty: options.active && baseline !== null && baseline !== current,
    /** After a confirmed save: the saved value, or the current one. */
    markSaved: (saved?: unknown) => setBaseline(saved === undefined ? latest.current : serialise(saved)),
  };
}

/** The way back to the setup guide when the page was opened from one of its lessons. */
function GuideArrival({ step }: { step: number }) {
  const { search } = useLocation();
  if (new URLSearchParams(search).get('from') !== 'onboarding') return null;
  if (step === 15) {
    return (
      <div className="card guide-arrival">
        <h2>Работа со складом</h2>
        <p>
          Здесь выполняются настоящие складские операции. Вернитесь к уроку после сохранения: обучение заново проверит готовность по
          данным предприятия. Открытие страницы не отмечает урок завершённым.
        </p>
        <Link to="/onboarding?step=15">Вернуться к уроку «Склад»</Link>
      </div>
    );
  }
  return (
    <div className="card guide-arrival">
      <p>
        Это рабочая страница. После сохранения вернитесь к уроку: готовность проверяется по данным предприятия, переход не меняет
        отметку обучения.
      </p>
      <Link to={`/onboarding?step=${step}`}>{`Вернуться к уроку «${STEP_NAMES[step] ?? 'Планирование'}»`}</Link>
    </div>
  );
}
