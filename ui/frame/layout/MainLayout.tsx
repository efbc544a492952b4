import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { ArrowLeft, LogOut, Menu, ShieldCheck, X } from 'lucide-react';
import { Link, Navigate, Outlet, useLocation } from 'react-router';
import { LoadingView } from '../components/LoadingView';
import { BrandMark } from '../components/BrandMark';
import { COUNTER_READING_INTENT, FACTORY_INTENT_RESOLVED, MACHINE_INTENT, OFFLINE_QUEUE_CHANGED, ONLINE_STOCK_INTENT } from '../events';
import { pendingLocalCommands } from '../journal/localCommands';
import { useAuth } from '../session/SessionProvider';
import { ThemeToggle } from '../theme/ThemeToggle';
import { LeaveGuard, useLeaveGuard } from '../workArea/LeaveGuard';
import { mainMenus } from '../nav/menu';
import { BREADCRUMB_ROOT, breadcrumbLeaf } from '../nav/titles';
import { useNavigationModel, useProfileFollowsSites } from '../nav/useNavigation';
import { landingPath, routeAllowed } from '../scope/scope';
import { useMembership } from '../scope/useScope';
import { HeaderCounters } from './HeaderCounters';
import { MenuSections } from './MenuSections';
import { PageFaq } from './PageFaq';
import { useDrawerFocus, useHidingTopBar } from './layoutBehaviour';
import '../styles/navigation.css';
import { UpdateButton } from '../update/UpdateButton';

function OrganizationSelector() {
  const auth = useAuth();
  const guard = useLeaveGuard();
  const memberships = auth.me?.memberships ?? [];
  const shown = memberships.length > 1 || memberships.some((m) => m.organization_id !== auth.orgId);
  if (!shown) return null;
  return (
    <label className="org-select">
      <span className="visually-hidden">Текущее предприятие</span>
      <select
        className="select"
        aria-label="Текущее предприятие"
        value={auth.orgId ?? ''}
        onChange={(event) => {
          const next = Number(event.target.value);
          // The select stays on the current organisation until the change is allowed.
          guard('organization', () => auth.setOrgId(next));
        }}
      >
        {memberships.map((m) => (
          <option key={m.organization_id} value={m.organization_id}>
            {m.organization_name}
          </option>
        ))}
      </select>
    </label>
  );
}

// Every journal change that may alter the number of commands waiting on this device.
const JOURNAL_EVENTS = [OFFLINE_QUEUE_CHANGED, ONLINE_STOCK_INTENT, MACHINE_INTENT, COUNTER_READING_INTENT, FACTORY_INTENT_RESOLVED, 'storage'];

function useWaitingCommands(userId: number | undefined): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (userId === undefined) return;
    let live = true;
    const read = () => void pendingLocalCommands(userId).then((p) => live && setCount(p.count)).catch(() => undefined);
    read();
    JOURNAL_EVENTS.forEach((name) => window.addEventListener(name, read));
    return () => {
      live = false;
      JOURNAL_EVENTS.forEach((name) => window.removeEventListener(name, read));
    };
  }, [userId]);
  return count;
}

function AccountMenu() {
  const auth = useAuth();
  const [open, setOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const waiting = useWaitingCommands(auth.me?.id);

  useEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent | KeyboardEvent) => {
      if (event instanceof KeyboardEvent ? event.key === 'Escape' : !box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', close);
    document.addEventListener('keydown', close);
    return () => {
      document.removeEventListener('mousedown', close);
      document.removeEventListener('keydown', close);
    };
  }, [open]);

  const name = auth.me?.display_name || auth.me?.username || '';
  return (
    <div className="account-menu" ref={box}>
      <button type="button" className="btn-ghost account-button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="avatar" aria-hidden="true">{name.slice(0, 1).toUpperCase()}</span>
        <span className="account-name">{name}</span>
      </button>
      {open && (
        <div className="account-popover card" role="menu">
          <div className="caption">{auth.me?.username}</div>
          <Link role="menuitem" className="menu-item" to="/security" onClick={() => setOpen(false)}>
            <ShieldCheck size={16} aria-hidden="true" /> Настройки аккаунта и пароль
          </Link>
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            disabled={leaving}
            onClick={() => {
              setLeaving(true);
              void auth.logout().finally(() => setLeaving(false));
            }}
          >
            <LogOut size={16} aria-hidden="true" /> {waiting > 0 ? `Выйти · ${waiting}` : 'Выйти'}
          </button>
        </div>
      )}
    </div>
  );
}

/** Sends the user to the landing page when the membership may not open the path. */
function RouteAccess({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  const membership = useMembership();
  // "/mobile" checks its own access (assigned checks) on the page.
  if (pathname === '/mobile' || routeAllowed(membership, pathname)) return <>{children}</>;
  const landing = landingPath(membership);
  // A landing page that is itself closed would send the user round in circles: show nothing instead.
  if (landing === pathname || !routeAllowed(membership, landing.split('?')[0]!)) return null;
  return <Navigate to={landing} replace />;
}

function HistoryBack() {
  useLocation(); // re-read the history position on every navigation
  const first = ((window.history.state as { idx?: number } | null)?.idx ?? 0) === 0;
  return (
    <button type="button" className="btn-ghost" disabled={first} onClick={() => window.history.back()}>
      <ArrowLeft size={16} aria-hidden="true" /> Назад
    </button>
  );
}

function Sidebar({ onClose }: { onClose(): void }) {
  const membership = useMembership();
  const navigation = useNavigationModel();
  const menus = mainMenus(membership, { navigation });
  const roles = Array.isArray(membership?.roles) ? (membership.roles as unknown[]).filter((r): r is string => typeof r === 'string') : [];
  const helpAllowed = routeAllowed(membership, '/onboarding');
  return (
    <>
      <div className="rail-brand">
        <BrandMark size={32} />
        <span>QOR Studio</span>
        <button type="button" className="btn-ghost rail-close" aria-label="Закрыть меню" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      {membership && (
        <div className="rail-org">
          <strong>{membership.organization_name}</strong>
          <span className="caption">Активные роли: {roles.length > 0 ? roles.join(' · ') : 'Сотрудник'}</span>
        </div>
      )}
      <nav className="rail-nav" aria-label="Разделы">
        <MenuSections sections={menus.sections} />
        {menus.all.length > 0 && (
          <details className="rail-all">
            <summary>Все доступные разделы</summary>
            <MenuSections sections={menus.all} />
          </details>
        )}
      </nav>
      {helpAllowed && (
        <footer className="rail-footer">
          <Link to="/onboarding">Помощь и обучение</Link>
        </footer>
      )}
    </>
  );
}

/** The signed-in frame; `children` replaces the routed content (the desktop form of "/mobile"). */
export function MainLayout({ children }: { children?: ReactNode }) {
  const auth = useAuth();
  const location = useLocation();
  const [drawer, setDrawer] = useState(false);
  const content = useRef<HTMLDivElement>(null);
  const rail = useRef<HTMLElement>(null);
  const topbarHidden = useHidingTopBar(content, drawer);
  const closeDrawer = useCallback(() => setDrawer(false), []);
  useDrawerFocus(rail, drawer, closeDrawer);
  useProfileFollowsSites();

  useEffect(() => {
    content.current?.scrollTo?.(0, 0);
    setDrawer(false);
  }, [location.pathname]);

  if (auth.loading && !auth.me) return <LoadingView />;
  if (!auth.me) return <Navigate to="/login" replace />;

  return (
    <LeaveGuard>
      <div className={`main-layout${drawer ? ' drawer-open' : ''}`}>
        <aside
          className="rail"
          aria-label="Навигация"
          ref={rail}
          onClick={(event) => {
            if (event.target instanceof Element && event.target.closest('a')) setDrawer(false);
          }}
        >
          <Sidebar onClose={() => setDrawer(false)} />
          <UpdateButton className="rail-update" />
        </aside>
        {drawer && <button type="button" className="scrim" aria-label="Закрыть меню" onClick={() => setDrawer(false)} />}
        <div className="frame-main">
          <header className={`topbar${topbarHidden ? ' topbar-hidden' : ''}`}>
            <button type="button" className="btn-ghost menu-button" aria-label="Открыть меню" onClick={() => setDrawer(true)}>
              <Menu size={20} aria-hidden="true" />
            </button>
            <HistoryBack />
            <OrganizationSelector />
            <div className="topbar-spacer" />
            <PageFaq />
            <HeaderCounters />
            <ThemeToggle />
            <AccountMenu />
          </header>
          <div className="work-area" ref={content}>
            <nav className="breadcrumb caption" aria-label="Путь">
              <span>{BREADCRUMB_ROOT}</span> / <span>{breadcrumbLeaf(location.pathname)}</span>
            </nav>
            <RouteAccess>{children ?? <Outlet />}</RouteAccess>
          </div>
        </div>
      </div>
    </LeaveGuard>
  );
}
