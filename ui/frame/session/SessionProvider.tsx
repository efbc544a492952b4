import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import type { Profile } from './profile';
import { SessionController, type LogoutConfirmation, type SessionState, type SignInChoice } from './controller';

export interface SessionContextValue extends SessionState {
  setOrgId(id: number): void;
  login(username: string, password: string, choice: SignInChoice): Promise<Profile | null>;
  logout(options?: { confirmation?: LogoutConfirmation }): Promise<boolean>;
  continueRemembered(): Promise<void>;
  forgetRemembered(): Promise<void>;
  reloadMe(): Promise<Profile>;
  cancelPendingSignIn(onlyDesktopPending?: boolean): void;
  adoptDesktopQorSession(
    access: string,
    refresh: string,
    generation: number,
    choice: SignInChoice,
    isCurrent: () => boolean,
    organization?: number | null,
  ): Promise<boolean>;
  retryRememberedStore(): Promise<void>;
  waitRememberedSettled(): Promise<void>;
  clearRememberedStore(): Promise<void>;
  finishForcedChange(): void;
}

const SessionContext = createContext<SessionContextValue | null>(null);

let defaultController: SessionController | null = null;

export function SessionProvider({ children, controller }: { children: ReactNode; controller?: SessionController }) {
  const session = useMemo(() => controller ?? (defaultController ??= new SessionController()), [controller]);
  const state = useSyncExternalStore(session.subscribe, session.snapshot, session.snapshot);

  useEffect(() => {
    void session.start();
  }, [session]);

  const value = useMemo<SessionContextValue>(
    () => ({
      ...state,
      setOrgId: session.setOrgId,
      login: session.login,
      logout: session.logout,
      continueRemembered: session.continueRemembered,
      forgetRemembered: session.forgetRemembered,
      reloadMe: session.reloadMe,
      cancelPendingSignIn: session.cancelPendingSignIn,
      adoptDesktopQorSession: session.adoptDesktopQorSession,
      retryRememberedStore: session.retryRememberedStore,
      waitRememberedSettled: session.waitRememberedSettled,
      clearRememberedStore: session.clearRememberedStore,
      finishForcedChange: session.finishForcedChange,
    }),
    [state, session],
  );

  return (
    <SessionContext.Provider value={value}>
      <SessionNotices />
      {children}
    </SessionContext.Provider>
  );
}

export function useAuth(): SessionContextValue {
  const value = useContext(SessionContext);
  if (!value) throw new Error('useAuth outside provider');
  return value;
}

/** The remembered-session store notice and the profile retry, shown above every screen. */
function SessionNotices() {
  const auth = useAuth();
  if (auth.storeNotice) {
    return (
      <div className="notice notice-warning session-notice" role="alert">
        <div>{auth.storeNotice}</div>
        <div className="actions">
          <button type="button" className="btn-secondary" onClick={() => void auth.retryRememberedStore()}>
            Повторить сохранение
          </button>
          <button type="button" className="btn-ghost" onClick={() => void auth.clearRememberedStore()}>
            Забыть сохранённый вход
          </button>
        </div>
      </div>
    );
  }
  if (auth.me && auth.sessionNotice) {
    return (
      <div className="notice notice-warning session-notice" role="status">
        <div>{auth.sessionNotice}</div>
        <div className="actions">
          <button type="button" className="btn-secondary" onClick={() => void auth.reloadMe().catch(() => undefined)}>
            Повторить проверку профиля
          </button>
        </div>
      </div>
    );
  }
  return null;
}
