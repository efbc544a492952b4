import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { ConfirmDialog } from '../components/Dialog';
import { on, OPEN_NATIVE_UPDATE } from '../events';
import { desktopBridge, isWindowsDesktop } from '../runtime';
import { useAuth } from '../session/SessionProvider';
import { TEXT, UpdateMachine, type PanelSnapshot, type PanelState } from './updateMachine';

const MIB = 1024 * 1024;

/** What the panel shows; equal views share one object, so a progress event that changes no figure renders nothing. */
interface PanelView {
  state: PanelState;
  installedVersion: string;
  offerVersion: string | null;
  error: string;
  open: boolean;
  busy: boolean;
  receivedMiB: number;
  totalMiB: number;
  permille: number;
}

function viewOf(snap: PanelSnapshot): PanelView {
  const bytes = snap.offer?.bytes ?? 0;
  return {
    state: snap.state,
    installedVersion: snap.installedVersion,
    offerVersion: snap.offer?.version ?? null,
    error: snap.error,
    open: snap.open,
    busy: snap.busy,
    receivedMiB: Math.floor(snap.received / MIB),
    totalMiB: Math.ceil(bytes / MIB),
    permille: bytes > 0 ? Math.floor((snap.received * 1000) / bytes) : 0,
  };
}

function sameView(a: PanelView, b: PanelView): boolean {
  return (Object.keys(a) as (keyof PanelView)[]).every((key) => a[key] === b[key]);
}

/** The desktop update panel; it renders nothing outside the Windows desktop. */
export function DesktopUpdatePanel() {
  if (!isWindowsDesktop()) return null;
  return <UpdatePanelHost />;
}

function UpdatePanelHost() {
  const auth = useAuth();
  const settle = useRef(auth.waitRememberedSettled);
  settle.current = auth.waitRememberedSettled;
  const [machine, setMachine] = useState<UpdateMachine | null>(null);
  const [asking, setAsking] = useState<((answer: boolean) => void) | null>(null);

  useEffect(() => {
    let answer: ((value: boolean) => void) | null = null;
    const created = new UpdateMachine({
      bridge: desktopBridge,
      now: () => Date.now(),
      visible: () => document.visibilityState === 'visible',
      confirm: () =>
        new Promise<boolean>((resolve) => {
          answer = resolve;
          setAsking(() => (value: boolean) => {
            answer = null;
            setAsking(null);
            resolve(value);
          });
        }),
      storeSettled: () => settle.current(),
    });
    setMachine(created);
    created.start();
    const wake = () => created.wake();
    window.addEventListener('focus', wake);
    document.addEventListener('visibilitychange', wake);
    const offOpen = on(OPEN_NATIVE_UPDATE, () => created.openPanel());
    return () => {
      window.removeEventListener('focus', wake);
      document.removeEventListener('visibilitychange', wake);
      offOpen();
      (answer as ((value: boolean) => void) | null)?.(false);
      created.dispose();
    };
  }, []);

  if (!machine) return null;
  return <UpdatePanel machine={machine} asking={asking} />;
}

export function UpdatePanel({ machine, asking }: { machine: UpdateMachine; asking: ((answer: boolean) => void) | null }) {
  const cached = useRef<PanelView | null>(null);
  const view = useSyncExternalStore(machine.subscribe, () => {
    const next = viewOf(machine.snapshot());
    if (!cached.current || !sameView(cached.current, next)) cached.current = next;
    return cached.current;
  });
  if (!view.open) return null;

  const { state, busy, offerVersion } = view;
  const hasOffer = offerVersion !== null;
  const canRecheck = state === 'current' || state === 'deferred' || state === 'failed';
  const holdsOffer = state === 'available' || state === 'downloading' || state === 'ready';

  return (
    <>
      <section className="update-panel" role="region" aria-label="Обновления приложения">
        <header className="update-panel-head">
          <h2>
            Обновления QOR STUDIO
            {view.installedVersion && ` · версия ${view.installedVersion}`}
          </h2>
          <button type="button" className="btn-ghost" disabled={busy || state === 'installing'} onClick={() => machine.close()}>
            Закрыть
          </button>
        </header>
        <div className="update-panel-body">
          {state === 'checking' && <p role="status">Проверяем доступность новой версии…</p>}
          {state === 'current' && (
            <p>
              {`Новая версия не найдена. Установленная версия${view.installedVersion ? ` ${view.installedVersion}` : ''} актуальна по ответу сервера.`}
            </p>
          )}
          {state === 'deferred' && <p>Обновление отложено. Проверку можно повторить в любой момент.</p>}
          {hasOffer && (
            <p>{`Доступна версия ${offerVersion}. Пакет обновляет приложение без повторной загрузки WebView2.`}</p>
          )}
          {state === 'available' && (
            <button type="button" className="btn-primary" disabled={busy} onClick={() => void machine.download()}>
              Скачать обновление
            </button>
          )}
          {state === 'downloading' && (
            <div className="progress" role="status">
              <div
                className="progress-track"
                role="progressbar"
                aria-valuemin={0}
                aria-valuemax={1000}
                aria-valuenow={view.permille}
              >
                <div className="progress-fill" style={{ width: `${view.permille / 10}%` }} />
              </div>
              <span className="update-panel-figure">{`Скачано ${view.receivedMiB} из ${view.totalMiB} МБ…`}</span>
            </div>
          )}
          {state === 'ready' && (
            <>
              {view.error && <p className="notice notice-warning" role="alert">{view.error}</p>}
              <p>Подпись проверена. Обновление готово.</p>
              <button type="button" className="btn-primary" disabled={busy} onClick={() => void machine.install()}>
                Установить и перезапустить
              </button>
            </>
          )}
          {state === 'failed' && view.error && <p className="notice notice-warning" role="alert">{view.error}</p>}
          {state === 'installing' && <p role="status">Запускаем установку…</p>}
          {state === 'unknown' && (
            <p className="notice notice-warning" role="alert">
              Результат установки неизвестен. Не запускайте её повторно; проверьте версию после перезапуска.
            </p>
          )}
          {canRecheck && (
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => void machine.check()}>
              Проверить обновления
            </button>
          )}
          {holdsOffer && (
            <button type="button" className="btn-ghost" disabled={busy && state !== 'downloading'} onClick={() => void machine.cancel()}>
              {state === 'downloading' ? 'Отменить загрузку' : 'Позже'}
            </button>
          )}
        </div>
      </section>
      {asking && (
        // Above the panel: the panel is its own stacking context and clips what it holds.
        <div className="update-panel-confirm">
          <ConfirmDialog
            title="Обновления QOR STUDIO"
            question={TEXT.confirm}
            confirmText="Установить и перезапустить"
            onConfirm={() => asking(true)}
            onCancel={() => asking(false)}
          />
        </div>
      )}
    </>
  );
}
