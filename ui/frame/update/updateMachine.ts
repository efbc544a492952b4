// The desktop update panel's state machine: a thin client of the shell's update session.
// It sends the four update commands, follows the progress event of its own offer only, and
// drops every answer that arrives after a newer check, a cancel or the end of the panel.

export type PanelState =
  | 'checking'
  | 'current'
  | 'available'
  | 'downloading'
  | 'ready'
  | 'failed'
  | 'deferred'
  | 'installing'
  | 'unknown';

export interface UpdateOffer {
  version: string;
  bytes: number;
  generation: number;
}

export interface PanelSnapshot {
  state: PanelState;
  installedVersion: string;
  offer: UpdateOffer | null;
  error: string;
  received: number;
  open: boolean;
  busy: boolean;
  lastCheck: number;
}

export interface UpdateMachineDeps {
  bridge(): QorDesktopBridge | null;
  now(): number;
  /** Whether the page is visible. */
  visible(): boolean;
  /** Asks the user before installing; false stops the install. */
  confirm(): Promise<boolean>;
  /** Resolves once the remembered-session store has settled; rejects with its notice text when its last operation failed. */
  storeSettled(): Promise<void>;
}

export const CHECK_INTERVAL_MS = 900_000;
export const PROGRESS_EVENT = 'studio-update-progress';

export const TEXT = {
  checkFailed:
    'Сервер обновлений не подтвердил результат проверки. Можно продолжить работу и повторить проверку.',
  downloadFailed: 'Загрузка или проверка подписи не завершилась. Непроверенное обновление не устанавливается.',
  cancelFailed: 'Отмена не подтверждена. Дождитесь результата перед новой проверкой.',
  installHeld: ' Обновление пока не запускается.',
  confirm: 'Сохраните работу. Установить обновление и перезапустить QOR STUDIO?',
} as const;

const OPENING_STATES: ReadonlySet<PanelState> = new Set(['available', 'failed', 'ready', 'unknown']);
const RECHECK_STATES: ReadonlySet<PanelState> = new Set(['current', 'failed', 'deferred']);

/** The check answer: null, or an offer whose members are all usable. Anything else is not an answer. */
export function parseOffer(value: unknown): UpdateOffer | null | undefined {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'object' || Array.isArray(value)) return undefined;
  const { version, bytes, generation } = value as Record<string, unknown>;
  if (typeof version !== 'string' || version === '') return undefined;
  if (typeof bytes !== 'number' || !Number.isSafeInteger(bytes) || bytes < 1) return undefined;
  if (typeof generation !== 'number' || !Number.isSafeInteger(generation) || generation < 0) return undefined;
  return { version, bytes, generation };
}

export class UpdateMachine {
  private snap: PanelSnapshot = {
    state: 'checking',
    installedVersion: '',
    offer: null,
    error: '',
    received: 0,
    open: false,
    busy: false,
    lastCheck: 0,
  };
  private counter = 0;
  private listeners = new Set<() => void>();
  private unlisten: (() => void) | null = null;
  private listenedKey = '';
  private disposed = false;
  private confirming = false;

  constructor(private readonly deps: UpdateMachineDeps) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): PanelSnapshot => this.snap;

  private set(patch: Partial<PanelSnapshot>): void {
    const next = { ...this.snap, ...patch };
    if (patch.state !== undefined && patch.state !== this.snap.state && OPENING_STATES.has(patch.state)) next.open = true;
    this.snap = next;
    this.followOffer();
    for (const listener of this.listeners) listener();
  }

  private invoke(command: string, args?: object): Promise<unknown> {
    const bridge = this.deps.bridge();
    if (!bridge) return Promise.reject(new Error('desktop bridge unavailable'));
    try {
      return Promise.resolve(bridge.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /** Called once when the panel appears on the Windows desktop. */
  start(): void {
    this.set({ busy: false });
    void this.check();
  }

  /** Window focus or a visibility change. */
  wake(): void {
    const { busy, state, lastCheck } = this.snap;
    if (this.disposed || !this.deps.visible() || busy || !RECHECK_STATES.has(state)) return;
    if (this.deps.now() - lastCheck < CHECK_INTERVAL_MS) return;
    void this.check();
  }

  async check(): Promise<void> {
    const { busy, state } = this.snap;
    if (this.disposed || busy || state === 'installing' || state === 'unknown') return;
    const ticket = ++this.counter;
    this.set({ busy: true, lastCheck: this.deps.now(), offer: null, error: '', state: 'checking' });
    try {
      let version = '';
      try {
        const bridge = this.deps.bridge();
        if (bridge) version = String((await bridge.appVersion()).version ?? '');
      } catch {
        version = '';
      }
      if (ticket === this.counter) this.set({ installedVersion: version });
      try {
        const offer = parseOffer(await this.invoke('desktop_update_check'));
        if (offer === undefined) throw new Error('malformed check answer');
        if (ticket === this.counter) this.set({ offer, state: offer ? 'available' : 'current' });
      } catch {
        if (ticket === this.counter) this.set({ error: TEXT.checkFailed, state: 'failed' });
      }
    } finally {
      if (ticket === this.counter) this.set({ busy: false });
    }
  }

  async download(): Promise<void> {
    const { offer, busy, state } = this.snap;
    if (this.disposed || !offer || busy || state !== 'available') return;
    const ticket = this.counter;
    this.set({ busy: true, state: 'downloading', received: 0, error: '' });
    try {
      await this.invoke('desktop_update_download', { generation: offer.generation });
      if (ticket === this.counter) this.set({ state: 'ready' });
    } catch {
      if (ticket === this.counter) this.set({ error: TEXT.downloadFailed, state: 'failed' });
    } finally {
      if (ticket === this.counter) this.set({ busy: false });
    }
  }

  /** "Позже" and "Отменить загрузку". */
  async cancel(): Promise<void> {
    const { state } = this.snap;
    if (this.disposed || state === 'installing' || state === 'unknown' || state === 'checking') return;
    const ticket = ++this.counter;
    this.set({ busy: true });
    try {
      await this.invoke('desktop_update_cancel');
      if (ticket === this.counter) this.set({ offer: null, state: 'deferred' });
    } catch {
      if (ticket === this.counter) this.set({ error: TEXT.cancelFailed, state: 'failed' });
    } finally {
      if (ticket === this.counter) this.set({ busy: false });
    }
  }

  async install(): Promise<void> {
    const ready = () => !this.disposed && this.snap.offer !== null && this.snap.state === 'ready' && !this.snap.busy;
    if (!ready() || this.confirming) return;
    this.confirming = true;
    let agreed: boolean;
    try {
      agreed = await this.deps.confirm();
    } finally {
      this.confirming = false;
    }
    // The answer to the question may come late: the state may have moved on meanwhile.
    if (!agreed || !ready()) return;
    const offer = this.snap.offer!;
    this.set({ busy: true, state: 'installing' });
    try {
      await this.deps.storeSettled();
    } catch (error) {
      const notice = error instanceof Error ? error.message : String(error);
      this.set({ busy: false, error: notice + TEXT.installHeld, state: 'ready' });
      return;
    }
    try {
      await this.invoke('desktop_update_install', { generation: offer.generation });
    } catch {
      // The outcome is unknown either way.
    }
    this.set({ state: 'unknown', busy: false });
  }

  openPanel(): void {
    if (!this.snap.open) this.set({ open: true });
  }

  close(): void {
    if (this.snap.busy || this.snap.state === 'installing') return;
    if (this.snap.open) this.set({ open: false });
  }

  /** The panel goes away: later answers change nothing and the shell's session is cancelled. */
  dispose(): void {
    if (this.disposed) return;
    this.counter++;
    this.disposed = true;
    this.snap = { ...this.snap, busy: false };
    this.dropListener();
    this.listeners.clear();
    this.invoke('desktop_update_cancel').catch(() => undefined);
  }

  private onProgress = (payload: unknown, generation: number, bytes: number): void => {
    if (payload === null || typeof payload !== 'object') return;
    const { generation: eventGeneration, received } = payload as Record<string, unknown>;
    if (eventGeneration !== generation) return;
    if (typeof received !== 'number' || !Number.isSafeInteger(received) || received < 0 || received > bytes) return;
    const offer = this.snap.offer;
    if (!offer || offer.generation !== generation || offer.bytes !== bytes) return;
    if (received !== this.snap.received) this.set({ received });
  };

  /** Keeps one progress listener for the current offer's generation and size. */
  private followOffer(): void {
    const offer = this.snap.offer;
    const key = offer && !this.disposed ? `${offer.generation}:${offer.bytes}` : '';
    if (key === this.listenedKey) return;
    this.dropListener();
    this.listenedKey = key;
    if (!offer) return;
    const bridge = this.deps.bridge();
    if (!bridge) return;
    const { generation, bytes } = offer;
    let active = true;
    let remove: (() => void) | null = null;
    this.unlisten = () => {
      active = false;
      remove?.();
    };
    Promise.resolve()
      .then(() => bridge.listen(PROGRESS_EVENT, (payload) => active && this.onProgress(payload, generation, bytes)))
      .then(
        (unlisten) => {
          if (active) remove = unlisten;
          else unlisten();
        },
        () => undefined,
      );
  }

  private dropListener(): void {
    const unlisten = this.unlisten;
    this.unlisten = null;
    this.listenedKey = '';
    unlisten?.();
  }
}
