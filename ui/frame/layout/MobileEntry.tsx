import { Suspense, useCallback, useEffect, useState, type ComponentType, type LazyExoticComponent } from 'react';
import { Link, Navigate, useLocation } from 'react-router';
import { api, sessionGeneration, withOrg } from '../api/client';
import { LoadingView } from '../components/LoadingView';
import { Button } from '../components/Button';
import { BrandMark } from '../components/BrandMark';
import { usePendingLocalCommands } from '../journal/usePendingLocalCommands';
import { Notice } from '../components/Notice';
import { useAuth } from '../session/SessionProvider';
import { capabilitySet, landingPath, purposeSites, workerReturnPath } from '../scope/scope';
import { parseSiteValue } from '../scope/site';
import { useMembership } from '../scope/useScope';
import { mobileNavigation, MOBILE_NAV_TITLE, workerMenus } from '../nav/menu';
import { useNavigationModel } from '../nav/useNavigation';
import { useDesktopSizedLayout } from './useDesktopSizedLayout';
import { MainLayout } from './MainLayout';
import { MenuSections } from './MenuSections';
import { checkAssignedChecks, MOBILE_TEXT } from './assignedChecks';

type Screen = LazyExoticComponent<ComponentType> | undefined;

/** "/mobile": the worker layout on narrow screens, a page of the main layout on desktop-sized ones. */
export function MobileEntry({ screen }: { screen: Screen }) {
  const desktop = useDesktopSizedLayout();
  const auth = useAuth();
  if (auth.loading && !auth.me) return <LoadingView />;
  if (!auth.me) return <Navigate to="/login" replace />;
  if (desktop) {
    return (
      <MainLayout>
        <DesktopBackLink />
        <MobileAccess screen={screen} />
      </MainLayout>
    );
  }
  return <WorkerLayout screen={screen} />;
}

function DesktopBackLink() {
  const membership = useMembership();
  const landing = landingPath(membership);
  return landing !== '/mobile' ? (
    <Link className="back-link" to={landing}>
      Назад
    </Link>
  ) : (
    <Link className="back-link" to="/security">
      Назад · Настройки пароля
    </Link>
  );
}

type Access = { state: 'checking' } | { state: 'granted' } | { state: 'refused'; text: string };

/** The worker tasks, or for a membership without its own work, the check of assigned inspections. */
function MobileAccess({ screen: Screen }: { screen: Screen }) {
  const membership = useMembership();
  const { orgId } = useAuth();
  const { search } = useLocation();
  const ownWork = capabilitySet(membership).has('my_work');
  const [access, setAccess] = useState<Access>({ state: 'checking' });
  const [round, setRound] = useState(0);

  const workSites = [...purposeSites(membership, 'execution'), ...purposeSites(membership, 'quality')];
  const siteValues = new URLSearchParams(search).getAll('site');
  const site = siteValues.length > 0 ? parseSiteValue(siteValues) : undefined;
  const foreignSite = workSites.length > 0 && site !== undefined && (site === null || !workSites.includes(site));

  const check = useCallback(() => setRound((n) => n + 1), []);
  useEffect(() => {
    if (ownWork || foreignSite || orgId === null) return;
    let live = true;
    const generation = sessionGeneration();
    setAccess({ state: 'checking' });
    checkAssignedChecks(search, orgId, (path) => api(withOrg(path, orgId)))
      .then((result) => live && generation === sessionGeneration() && setAccess(result))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [ownWork, foreignSite, orgId, search, round]);

  if (foreignSite) return <Notice kind="refusal">Рабочее место выбранного завода недоступно.</Notice>;
  if (!ownWork && access.state === 'checking') return <div className="muted" role="status">{MOBILE_TEXT.checking}</div>;
  if (!ownWork && access.state === 'refused') {
    return (
      <Notice
        kind="refusal"
        actions={
          <>
            <Button onClick={check}>Перечитать доступ</Button>
            <Link to="/security">Настройки пароля</Link>
          </>
        }
      >
        {access.text}
      </Notice>
    );
  }
  return <Suspense fallback={<LoadingView />}>{Screen ? <Screen /> : null}</Suspense>;
}

function WorkerLayout({ screen }: { screen: Screen }) {
  const membership = useMembership();
  const auth = useAuth();
  const waiting = usePendingLocalCommands(auth.me?.id);
  const [leaving, setLeaving] = useState(false);
  const navigation = useNavigationModel();
  const back = workerReturnPath(membership);
  const menus = workerMenus(membership, { navigation });
  const bottom = mobileNavigation(membership);
  return (
    <div className="worker-layout">
      <header className="worker-top">
        <BrandMark size={32} />
        <strong>{membership?.organization_name}</strong>
        {back && (
          <Link className="btn-secondary" to={back}>
            Вернуться в платформу
          </Link>
        )}
        <span className="worker-user">{auth.me?.display_name}</span>
        <Button
          variant="ghost"
          disabled={leaving}
          onClick={() => {
            setLeaving(true);
            void auth.logout().finally(() => setLeaving(false));
          }}
        >
          {waiting > 0 ? `Выйти · ${waiting}` : 'Выйти'}
        </Button>
      </header>
      <main className="worker-main">
        <MobileAccess screen={screen} />
      </main>
      <details className="worker-sections">
        <summary>Разделы</summary>
        <MenuSections sections={menus.sections} />
      </details>
      {bottom.length > 0 && (
        <nav className="worker-bottom" aria-label={MOBILE_NAV_TITLE}>
          {bottom.map((i) => (
            <Link key={i.path} to={i.path}>
              {i.label}
            </Link>
          ))}
        </nav>
      )}
    </div>
  );
}
