import { Link, useSearchParams } from 'react-router';
import { Notice } from '../../../frame/components/Notice';
import { StatusBadge } from '../../../frame/components/Feedback';
import { ModuleFrame } from '../../../frame/layout/ModuleFrame';
import { useGuidedStep } from '../../../frame/layout/RoutedScreen';
import { SNAPSHOT_NOTICE, useResourceObject } from '../../../frame/resource/reading';
import { useAuth } from '../../../frame/session/SessionProvider';
import { WorkArea } from '../../../frame/workArea/WorkArea';

interface Lessons {
  organization: number;
  steps: { step: number; name: string; ready: boolean }[];
}

// Where each lesson's real work is done.
const WORK_PAGES: Record<number, string> = {
  1: '/company-setup', 2: '/settings/sites', 3: '/settings/centers', 7: '/settings/people', 9: '/products', 10: '/tech-cards',
  14: '/planning', 15: '/warehouse',
};

/** Lessons of the setup guide; readiness comes from the organisation's saved data. */
export default function OnboardingScreen() {
  const { orgId } = useAuth();
  const [params] = useSearchParams();
  const guided = useGuidedStep();
  const asked = params.get('step');
  const current = guided ?? (asked && /^[1-9]\d?$/.test(asked) ? Number(asked) : null);
  const read = useResourceObject<Lessons>(orgId === null ? null : `/api/organizations/${orgId}/onboarding/`);
  const steps = Array.isArray(read.data?.steps) ? read.data.steps : [];
  return (
    <WorkArea step={current ?? 15}>
      <ModuleFrame title="Начало работы и обучение" eyebrow={current === null ? undefined : `Шаг ${current}`}>
        {read.error && <Notice kind="warning">{read.error} {read.data && SNAPSHOT_NOTICE}</Notice>}
        <ol className="lessons">
          {steps.map((s) => (
            <li key={s.step} className="card" aria-current={s.step === current ? 'step' : undefined}>
              <h2>{s.name}</h2>
              <StatusBadge tone={s.ready ? 'ok' : 'warn'}>{s.ready ? 'Готово' : 'Не заполнено'}</StatusBadge>
              {WORK_PAGES[s.step] && (
                <p>
                  <Link to={`${WORK_PAGES[s.step]}?from=onboarding`}>Открыть рабочую страницу</Link>
                </p>
              )}
            </li>
          ))}
        </ol>
      </ModuleFrame>
    </WorkArea>
  );
}
