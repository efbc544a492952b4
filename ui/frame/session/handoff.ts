// Sign-in through the service site in the user's browser (Windows desktop): start a hand-off,
// open the site with the code, poll until the site approves, then adopt the tokens.

export type HandoffPhase =
  | 'starting'
  | 'waiting'
  | 'cancelled'
  | 'expired'
  | 'denied'
  | 'unavailable'
  | 'interrupted'
  | 'complete';

export const HANDOFF_TEXT: Record<HandoffPhase, string> = {
  starting: 'Открываем защищённый вход…',
  waiting: 'Подтвердите вход на открывшемся сайте. Вводить код вручную не требуется.',
  cancelled: 'Вход через сайт отменён.',
  expired: 'Время входа истекло. Начните снова.',
  denied: 'Вход не подтверждён на сайте.',
  unavailable: 'Не удалось открыть вход через сайт. Попробуйте снова или войдите по паролю STUDIO.',
  interrupted: 'Вход прерван. Повторите проверку профиля или начните новую попытку выбранным способом.',
  complete: 'Вход подтверждён. Загружаем рабочее пространство…',
};

export const HANDOFF_DEADLINE_MS = 300_000;
export const HANDOFF_REQUEST_LIMIT_MS = 10_000;
export const HANDOFF_POLL_MS = 3_000;
const CODE_PATTERN = /^[0123456789ABCDEFGHJKMNPQRSTVWXYZ]{10}$/;
const PREFIX = 'studio_desktop_';

export function base64Url(bytes: Uint8Array): string {
  let binary = '';
  bytes.forEach((byte) => (binary += String.fromCharCode(byte)));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** Verifier and challenge: the challenge is the digest of the 32 raw bytes, not of the verifier text. */
export async function makeVerifier(raw?: Uint8Array<ArrayBuffer>): Promise<{ verifier: string; challenge: string }> {
  const bytes: Uint8Array<ArrayBuffer> = raw ?? crypto.getRandomValues(new Uint8Array(32));
  try {
    const verifier = base64Url(bytes);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return { verifier, challenge: base64Url(digest) };
  } finally {
    if (!raw) bytes.fill(0);
  }
}

export interface HandoffTokens {
  access: string;
  refresh: string;
  organizationId: number;
}

export interface HandoffDeps {
  /** Absolute URL of a service path. */
  endpoint(path: string): string;
  /** Hands the site's sign-in page for the code to the user's browser. */
  open(code: string): Promise<unknown>;
  /** Takes over the tokens; true when the profile loaded. */
  adopt(tokens: HandoffTokens): Promise<boolean>;
  /** Whether this attempt still counts. */
  isCurrent(): boolean;
  onPhase(phase: HandoffPhase, code: string | null): void;
  fetch?: typeof fetch;
  now?: () => number;
}

type Outcome =
  | { kind: 'answer'; status: number; headers: Headers; body: unknown }
  | { kind: 'failed' };

function exactKeys(value: unknown, keys: string[]): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((key) => own.includes(key));
}

function withLimit<T>(work: (signal: AbortSignal) => Promise<T>, limitMs: number): Promise<T> {
  const controller = new AbortController();
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      controller.abort();
      reject(new Error('timeout'));
    }, limitMs);
    work(controller.signal).then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

export class DesktopHandoff {
  private code: string | null = null;
  private verifier: string | null = null;
  private codeUsed = false;
  private cancelled = false;
  private finished = false;
  private wake: (() => void) | null = null;
  private readonly fetchImpl: typeof fetch;
  private readonly now: () => number;

  constructor(private readonly deps: HandoffDeps) {
    this.fetchImpl = deps.fetch ?? ((input, init) => fetch(input, init));
    this.now = deps.now ?? (() => Date.now());
  }

  private post(path: string, body: object): Promise<Outcome> {
    return withLimit(async (signal) => {
      const response = await this.fetchImpl(this.deps.endpoint(path), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        credentials: 'omit',
        redirect: 'error',
        cache: 'no-store',
        referrerPolicy: 'no-referrer',
        signal,
      });
      const text = await response.text();
      let parsed: unknown = undefined;
      try {
        parsed = text.trim() === '' ? undefined : JSON.parse(text);
      } catch {
        parsed = undefined;
      }
      return { kind: 'answer', status: response.status, headers: response.headers, body: parsed } as Outcome;
    }, HANDOFF_REQUEST_LIMIT_MS).catch((): Outcome => ({ kind: 'failed' }));
  }

  private phase(phase: HandoffPhase): HandoffPhase {
    this.finished = true;
    if (!(phase === 'cancelled' && this.cancelled)) this.deps.onPhase(phase, null);
    return phase;
  }

  private sleep(ms: number): Promise<void> {
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.wake = null;
        resolve();
      }, ms);
      this.wake = () => {
        clearTimeout(timer);
        this.wake = null;
        resolve();
      };
    });
  }

  /** Runs the hand-off to its end and returns the final phase. */
  async run(): Promise<HandoffPhase> {
    const deadline = this.now() + HANDOFF_DEADLINE_MS;
    this.deps.onPhase('starting', null);
    const { verifier, challenge } = await makeVerifier();
    this.verifier = verifier;
    if (this.cancelled) return 'cancelled';
    if (!this.deps.isCurrent()) return this.phase('interrupted');

    const start = await this.post('/api/auth/studio/desktop/start/', { challenge });
    if (this.cancelled) return 'cancelled';
    if (!this.deps.isCurrent()) return this.phase('interrupted');
    if (start.kind === 'failed') return this.phase('interrupted');
    const startBody = start.body;
    if (
      start.status !== 201 ||
      !exactKeys(startBody, ['code', 'expires_in', 'interval']) ||
      typeof startBody.code !== 'string' ||
      !CODE_PATTERN.test(startBody.code) ||
      startBody.expires_in !== 300 ||
      startBody.interval !== 3
    ) {
      return this.phase('unavailable');
    }
    const code = startBody.code;
    this.code = code;
    this.deps.onPhase('waiting', code);
    try {
      await withLimit(() => this.deps.open(code), HANDOFF_REQUEST_LIMIT_MS);
    } catch {
      if (this.cancelled) return 'cancelled';
      return this.phase('unavailable');
    }

    for (;;) {
      if (this.cancelled) return 'cancelled';
      if (!this.deps.isCurrent()) return this.phase('interrupted');
      if (this.now() >= deadline) return this.phase('expired');
      await this.sleep(Math.min(HANDOFF_POLL_MS, Math.max(0, deadline - this.now())));
      if (this.cancelled) return 'cancelled';
      if (!this.deps.isCurrent()) return this.phase('interrupted');
      if (this.now() >= deadline) return this.phase('expired');
      const poll = await this.post('/api/auth/studio/desktop/exchange/', { code, verifier, action: 'poll' });
      if (this.cancelled) return 'cancelled';
      if (!this.deps.isCurrent()) return this.phase('interrupted');
      if (poll.kind === 'failed') return this.phase('interrupted');
      const body = poll.body;
      if (poll.status === 202 && exactKeys(body, ['status', 'interval']) && body.status === 'pending' && body.interval === 3) {
        continue;
      }
      if (poll.status === 429 && exactKeys(body, ['code']) && body.code === `${PREFIX}rate_limited`) {
        const retryAfter = poll.headers.get('Retry-After');
        if (retryAfter === null || retryAfter === '3') continue;
        return this.phase('interrupted');
      }
      if (
        poll.status === 200 &&
        exactKeys(body, ['access', 'refresh', 'organization_id']) &&
        typeof body.access === 'string' &&
        body.access !== '' &&
        typeof body.refresh === 'string' &&
        body.refresh !== '' &&
        typeof body.organization_id === 'number' &&
        Number.isSafeInteger(body.organization_id) &&
        body.organization_id > 0
      ) {
        this.codeUsed = true;
        const adopted = await this.deps
          .adopt({ access: body.access, refresh: body.refresh, organizationId: body.organization_id })
          .catch(() => false);
        return this.phase(adopted ? 'complete' : 'interrupted');
      }
      if (poll.status === 403 && exactKeys(body, ['code']) && body.code === `${PREFIX}denied`) return this.phase('denied');
      if (poll.status === 404 && exactKeys(body, ['code']) && body.code === `${PREFIX}unavailable`) return this.phase('expired');
      return this.phase('interrupted');
    }
  }

  /**
   * Cancels the attempt (silently when the screen is being left) and tells the service once,
   * unless the code was already used. Resolves when that notice has been sent or gave up.
   */
  async cancel(silent: boolean): Promise<void> {
    if (this.cancelled || this.finished) return;
    this.cancelled = true;
    if (!silent) this.deps.onPhase('cancelled', null);
    this.wake?.();
    if (this.code && this.verifier && !this.codeUsed) {
      await this.post('/api/auth/studio/desktop/exchange/', { code: this.code, verifier: this.verifier, action: 'cancel' });
    }
  }
}
