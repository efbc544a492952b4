import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Navigate } from 'react-router';
import { apiEndpoint, getAccessToken, sessionGeneration } from '../api/client';
import { builtInServiceOrigin, configuredServiceAddress } from '../config';
import { BrandMark } from '../components/BrandMark';
import { InstallPrompt } from '../components/InstallPrompt';
import { emit, OPEN_NATIVE_UPDATE } from '../events';
import { desktopBridge, isWindowsDesktop } from '../runtime';
import { DesktopHandoff, HANDOFF_TEXT, type HandoffPhase } from './handoff';
import { currentMembership, landingPath } from './profile';
import { useAuth } from './SessionProvider';

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export function LoginScreen() {
  const auth = useAuth();
  const windows = isWindowsDesktop();
  const [username, setUsername] = useState<string | null>(null);
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState<boolean | null>(null);
  const [auto, setAuto] = useState<boolean | null>(null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const [forgetError, setForgetError] = useState('');
  const [signupError, setSignupError] = useState('');
  const [phase, setPhase] = useState<HandoffPhase | null>(null);
  const [code, setCode] = useState<string | null>(null);

  const attempt = useRef(0);
  const handoff = useRef<DesktopHandoff | null>(null);
  const handoffRunning = phase === 'starting' || phase === 'waiting';
  const cancelPending = useRef(auth.cancelPendingSignIn);
  cancelPending.current = auth.cancelPendingSignIn;

  // Leaving the screen ends a hand-off silently and drops a desktop sign-in left half-way.
  useEffect(
    () => () => {
      attempt.current += 1;
      const running = handoff.current;
      handoff.current = null;
      void running?.cancel(true);
      cancelPending.current(true);
    },
    [],
  );

  if (auth.me) {
    return <Navigate to={landingPath(currentMembership(auth.me, auth.orgId))} replace />;
  }

  const rememberChecked = remember ?? auth.rememberedUsername !== null;
  const autoChecked = rememberChecked && (auto ?? auth.rememberedAuto);
  const shownName = username ?? auth.rememberedUsername ?? '';
  // Checked only once loading settled, so the first paint does not wait on token storage.
  const pendingProfile = !auth.loading && !auth.me && getAccessToken() !== null;
  const disabled = sending || auth.loading || handoffRunning;

  const run = async (work: () => Promise<unknown>) => {
    setSending(true);
    setError('');
    try {
      await work();
    } catch (failure) {
      setError(messageOf(failure, 'Ошибка входа'));
    } finally {
      setSending(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (disabled) return;
    void run(async () => {
      try {
        await auth.login(username ?? '', password, windows ? { remember: rememberChecked, auto: autoChecked } : { remember: false, auto: false });
      } finally {
        setPassword('');
      }
    });
  };

  const retryCheck = () =>
    void run(async () => {
      try {
        await auth.reloadMe();
      } catch {
        throw new Error('Профиль пока недоступен. Повторите проверку позже.');
      }
    });

  const forget = async () => {
    setForgetError('');
    try {
      await auth.forgetRemembered();
      setRemember(null);
      setAuto(null);
    } catch {
      setForgetError('Не удалось удалить сохранённую сессию.');
    }
  };

  const openSignup = async () => {
    setSignupError('');
    try {
      await desktopBridge()?.invoke('desktop_signup_open');
    } catch {
      setSignupError('Не удалось открыть сайт QOR STUDIO.');
    }
  };

  const startHandoff = () => {
    if (sending || auth.loading || handoffRunning) return;
    if (getAccessToken() !== null) {
      setError('Сначала повторите проверку текущего входа или отмените его.');
      return;
    }
    setError('');
    void handoff.current?.cancel(true);
    attempt.current += 1;
    const mine = attempt.current;
    const generation = sessionGeneration();
    const attemptCurrent = () => attempt.current === mine;
    const current = () => attemptCurrent() && sessionGeneration() === generation && getAccessToken() === null;
    const choice = { remember: rememberChecked, auto: autoChecked };
    const configured = configuredServiceAddress();
    if (configured === '' || configured !== builtInServiceOrigin()) {
      setCode(null);
      setPhase('unavailable');
      return;
    }
    const bridge = desktopBridge();
    const flow = new DesktopHandoff({
      endpoint: apiEndpoint,
      open: (handoffCode) => (bridge ? bridge.invoke('desktop_studio_open', { code: handoffCode }) : Promise.reject(new Error('no bridge'))),
      adopt: (tokens) =>
        auth.adoptDesktopQorSession(tokens.access, tokens.refresh, generation, choice, attemptCurrent, tokens.organizationId),
      isCurrent: current,
      onPhase: (next, nextCode) => {
        if (!attemptCurrent()) return;
        setPhase(next);
        setCode(nextCode);
        if (next === 'expired') {
          attempt.current += 1;
          auth.cancelPendingSignIn();
        }
      },
    });
    handoff.current = flow;
    void flow.run().finally(() => {
      if (handoff.current === flow) handoff.current = null;
    });
  };

  const cancelHandoff = () => {
    const running = handoff.current;
    handoff.current = null;
    void running?.cancel(false);
  };

  return (
    <main className="login-page">
      <div className="login-card card">
        <header className="login-head">
          <BrandMark size={48} />
          <h1>QOR Studio</h1>
          <p className="muted">Войдите в рабочее пространство предприятия</p>
        </header>

        <form onSubmit={submit} noValidate>
          <label className="field">
            <span>Логин</span>
            <input
              name="username"
              autoComplete="username"
              value={shownName}
              onChange={(event) => setUsername(event.target.value)}
              disabled={disabled}
            />
          </label>
          <label className="field">
            <span>Пароль</span>
            <input
              name="password"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(event) => setPassword(event.target.value)}
              disabled={disabled}
            />
          </label>

          {windows && (
            <div className="login-remember">
              <label className="check">
                <input
                  type="checkbox"
                  checked={rememberChecked}
                  disabled={disabled}
                  onChange={(event) => {
                    setRemember(event.target.checked);
                    if (!event.target.checked) setAuto(false);
                  }}
                />
                <span>Запомнить меня</span>
              </label>
              {rememberChecked && (
                <label className="check">
                  <input
                    type="checkbox"
                    checked={autoChecked}
                    disabled={disabled}
                    onChange={(event) => setAuto(event.target.checked)}
                  />
                  <span>Входить автоматически на этом устройстве</span>
                </label>
              )}
            </div>
          )}

          {windows && auth.rememberedUsername && (
            <div className="login-remembered">
              <button type="button" className="btn-secondary" disabled={disabled} onClick={() => void run(() => auth.continueRemembered())}>
                {`Продолжить как ${auth.rememberedUsername}`}
              </button>
              <button type="button" className="btn-ghost" disabled={disabled} onClick={() => void forget()}>
                Забыть сохранённую сессию
              </button>
              {forgetError && <p className="error-line" role="alert">{forgetError}</p>}
            </div>
          )}

          {auth.sessionNotice && <div className="notice notice-warning" role="status">{auth.sessionNotice}</div>}

          {pendingProfile && (
            <div className="notice">
              <div className="actions">
                <button type="button" className="btn-secondary" disabled={disabled} onClick={retryCheck}>
                  Повторить проверку входа
                </button>
                <button type="button" className="btn-ghost" disabled={disabled} onClick={() => auth.cancelPendingSignIn()}>
                  Отменить этот вход
                </button>
              </div>
            </div>
          )}

          <p className="error-line" role="alert">{error === auth.sessionNotice ? '' : error}</p>
          <button type="submit" className="btn-primary login-submit" disabled={disabled}>
            {sending ? 'Входим…' : 'Войти'}
          </button>
        </form>

        {windows && (
          <>
            <p className="login-signup">
              {'Нет аккаунта? '}
              <a
                href="#"
                onClick={(event) => {
                  event.preventDefault();
                  void openSignup();
                }}
              >
                Создайте профиль на сайте QOR STUDIO
              </a>
            </p>
            {signupError && <p className="error-line" role="alert">{signupError}</p>}
            <section className="login-handoff" aria-labelledby="handoff-title">
              <h2 id="handoff-title">Вход через сайт</h2>
              <button type="button" className="btn-secondary" disabled={disabled} onClick={startHandoff}>
                Войти через сайт
              </button>
              {phase && <p className="caption" role="status">{HANDOFF_TEXT[phase]}</p>}
              {phase === 'waiting' && code && <p className="handoff-code">{`Код входа: ${code}`}</p>}
              {handoffRunning && (
                <button type="button" className="btn-ghost" onClick={cancelHandoff}>
                  Отменить вход через сайт
                </button>
              )}
            </section>
          </>
        )}

        <InstallPrompt />
        {windows && (
          <button type="button" className="btn-ghost login-update" disabled={disabled} onClick={() => emit(OPEN_NATIVE_UPDATE)}>
            Обновления приложения
          </button>
        )}
        <p className="caption login-foot">Учётную запись и доступ предоставляет администратор предприятия.</p>
      </div>
    </main>
  );
}
