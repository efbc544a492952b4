import { useEffect, useRef, useState } from 'react';
import { LayoutDashboard, LogOut, Menu, ShieldCheck, X } from 'lucide-react';
import { Link, Navigate, NavLink, Outlet, useLocation } from 'react-router';
import { LoadingView } from '../components/LoadingView';
import { BrandMark } from '../components/BrandMark';
import { useAuth } from '../session/SessionProvider';
import { ThemeToggle } from '../theme/ThemeToggle';
import { UpdateButton } from '../update/UpdateButton';

function OrganizationSelector() {
  const auth = useAuth();
  const memberships = auth.me?.memberships ?? [];
  if (memberships.length === 0) return null;
  if (memberships.length === 1) return <span className="org-name">{memberships[0]!.organization_name}</span>;
  return (
    <label className="org-select">
      <span className="visually-hidden">Текущее предприятие</span>
      <select className="select" value={auth.orgId ?? ''} onChange={(event) => auth.setOrgId(Number(event.target.value))}>
        {memberships.map((m) => (
          <option key={m.organization_id} value={m.organization_id}>
            {m.organization_name}
          </option>
        ))}
      </select>
    </label>
  );
}

function AccountMenu() {
  const auth = useAuth();
  const [open, setOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const box = useRef<HTMLDivElement>(null);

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
            <LogOut size={16} aria-hidden="true" /> Выйти
          </button>
        </div>
      )}
    </div>
  );
}

export function MainLayout() {
  const auth = useAuth();
  const location = useLocation();
  const [drawer, setDrawer] = useState(false);
  const content = useRef<HTMLDivElement>(null);

  useEffect(() => {
    content.current?.scrollTo?.(0, 0);
    setDrawer(false);
  }, [location.pathname]);

  useEffect(() => {
    if (!drawer) return;
    const close = (event: KeyboardEvent) => event.key === 'Escape' && setDrawer(false);
    document.addEventListener('keydown', close);
    return () => document.removeEventListener('keydown', close);
  }, [drawer]);

  if (auth.loading && !auth.me) return <LoadingView />;
  if (!auth.me) return <Navigate to="/login" replace />;

  return (
    <div className={`main-layout${drawer ? ' drawer-open' : ''}`}>
      <aside className="rail" aria-label="Навигация">
        <div className="rail-brand">
          <BrandMark size={32} />
          <span>QOR Studio</span>
          <button type="button" className="btn-ghost rail-close" aria-label="Закрыть меню" onClick={() => setDrawer(false)}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <nav className="rail-nav">
          <p className="rail-section">Рабочее пространство</p>
          <NavLink to="/" end className="rail-link">
            <LayoutDashboard size={18} aria-hidden="true" />
            <span>Обзор производства</span>
          </NavLink>
        </nav>
        <UpdateButton className="rail-update" />
      </aside>
      {drawer && <button type="button" className="scrim" aria-label="Закрыть меню" onClick={() => setDrawer(false)} />}
      <div className="frame-main">
        <header className="topbar">
          <button type="button" className="btn-ghost menu-button" aria-label="Открыть меню" onClick={() => setDrawer(true)}>
            <Menu size={20} aria-hidden="true" />
          </button>
          <OrganizationSelector />
          <div className="topbar-spacer" />
          <ThemeToggle />
          <AccountMenu />
        </header>
        <div className="work-area" ref={content}>
          <Outlet />
        </div>
      </div>
    </div>
  );
}
