// Who is signed in: the session state every screen reads, and the transitions between
// signed out, signing in, signed in, pending and the forced password change.

import {
  api,
  ApiError,
  clearTokens,
  getAccessToken,
  getRefreshToken,
  purgeLegacyNativeTokens,
  revokeCurrentSession,
  sessionGeneration,
  setRefreshRotationHandler,
  setTokens,
} from '../api/client';
import { REMEMBERED_STATUS, SESSION_ENDED } from '../events';
import { confirmLocalCommandLoss, eraseLocalEntries, pendingLocalCommands } from '../journal/localCommands';
import { asProfile, passwordChangeClaim, type Profile } from './profile';
import { rememberedStore, type RememberedStore } from './rememberedStore';

export const ORG_KEY = 'qor_org_id';
export const DEVICE_KEY = 'qor_device_id';

export const SESSION_TEXT = {
  rememberedCheckFailed: 'Не удалось проверить сохранённый вход. Повторите попытку или войдите по паролю.',
  passwordStatusUnknown: 'Не удалось проверить состояние пароля.',
  confirmedOrgGone: 'Подтверждённое предприятие больше недоступно. Начните вход заново.',
  profileRefreshFailed: 'Не удалось обновить профиль. Повторите проверку; сохранённые данные не отменяются.',
  savedLoginFailed: 'Вход выполнен, но сохранить его на устройстве не удалось.',
  switchCancelled: 'Смена аккаунта отменена. Локальные команды сохранены.',
  noSession: 'Сервер не выдал сессию. Проверьте, что бэкенд запущен.',
  sessionNotConfirmed: 'Сервер не подтвердил сессию.',
  rememberedExpired: 'Сохранённая сессия истекла. Войдите снова.',
  changeTemporaryPassword: 'Войдите по паролю и смените временный пароль.',
  previousRememberedNotDeleted: 'Не удалось удалить предыдущий сохранённый вход. Повторите попытку.',
  adoptProfileFailed: 'Не удалось загрузить профиль. Повторите проверку или отмените этот вход.',
  reloadSessionChanged: 'Сессия изменилась. Повторите проверку после входа.',
  profileNotConfirmed: 'Профиль не подтверждён. Повторите проверку входа.',
} as const;

export interface SignInChoice {
  remember: boolean;
  auto: boolean;
}

export interface SessionState {
  me: Profile | null;
  orgId: number | null;
  loading: boolean;
  rememberedUsername: string | null;
  rememberedAuto: boolean;
  sessionNotice: string;
  /** The store notice while the last remembered-session operation failed. */
  storeNotice: string | null;
  passwordChangeRequired: boolean;
}

export interface LogoutConfirmation {
  userId: number;
  revision: string;
}

interface LoadOptions {
  confirmedOrg?: number | null;
  isCurrent?: () => boolean;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function forgetOrgKey(): void {
  try {
    storage()?.removeItem(ORG_KEY);
  } catch {
    // Nothing stored.
  }
}

function storedOrgId(): number | null {
  try {
    const raw = storage()?.getItem(ORG_KEY) ?? null;
    return raw !== null && /^[1-9]\d*$/.test(raw) ? Number(raw) : null;
  } catch {
    return null;
  }
}

export function deviceId(): string {
  const store = storage();
  try {
    const known = store?.getItem(DEVICE_KEY);
    if (known) return known;
  } catch {
    // Fall through to a fresh id.
  }
  const made = crypto.randomUUID();
  try {
    store?.setItem(DEVICE_KEY, made);
  } catch {
    // The id still names this device for now.
  }
  return made;
}

function isPositiveInteger(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
}

export class SessionController {
  private state: SessionState;
  private readonly listeners = new Set<() => void>();
  private started = false;
  private pendingChoice: { generation: number; choice: SignInChoice } | null = null;
  private confirmedOrg: number | null = null;
  private pendingDesktopGeneration: number | null = null;
  private readonly detach: (() => void)[] = [];

  constructor(private readonly remembered: RememberedStore = rememberedStore) {
    this.state = {
      me: null,
      orgId: null,
      loading: true,
      rememberedUsername: null,
      rememberedAuto: false,
      sessionNotice: '',
      storeNotice: null,
      passwordChangeRequired: false,
    };
  }

  // ---- state -----------------------------------------------------------------------------

  snapshot = (): SessionState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<SessionState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((listener) => listener());
  }

  setOrgId = (id: number): void => {
    try {
      storage()?.setItem(ORG_KEY, String(id));
    } catch {
      // The choice holds for this page.
    }
    this.set({ orgId: id });
  };

  // ---- start -----------------------------------------------------------------------------

  /** Once per page load. */
  start = async (): Promise<void> => {
    if (this.started) return;
    this.started = true;
    const onEnded = () => this.onSessionEnded();
    const onStatus = () => this.set({ storeNotice: this.remembered.notice() });
    window.addEventListener(SESSION_ENDED, onEnded);
    window.addEventListener(REMEMBERED_STATUS, onStatus);
    this.detach.push(() => window.removeEventListener(SESSION_ENDED, onEnded));
    this.detach.push(() => window.removeEventListener(REMEMBERED_STATUS, onStatus));

    setRefreshRotationHandler((oldRefresh, newRefresh) => this.remembered.rotate(oldRefresh, newRefresh));
    purgeLegacyNativeTokens();
    let material;
    try {
      material = await this.remembered.read();
    } catch {
      this.set({ loading: false, sessionNotice: SESSION_TEXT.rememberedCheckFailed });
      return;
    }
    if (material) {
      this.set({ rememberedUsername: material.username, rememberedAuto: material.auto });
      if (material.auto) {
        await this.continueRemembered().catch(() => undefined);
        return;
      }
    }
    const generation = sessionGeneration();
    await this.loadProfile().catch(() => {
      // Tokens kept but no profile: the sign-in screen offers the retry, and says why.
      if (sessionGeneration() === generation && getAccessToken() !== null) {
        this.set({ sessionNotice: SESSION_TEXT.profileRefreshFailed });
      }
    });
  };

  stop = (): void => {
    this.detach.splice(0).forEach((undo) => undo());
    this.started = false;
  };

  // ---- profile ---------------------------------------------------------------------------

  private async passwordChangeRequired(access: string): Promise<boolean> {
    const claim = passwordChangeClaim(access);
    let answer: unknown;
    try {
      answer = await api('/api/auth/password-status/', claim === true ? { _retry: true } : {});
    } catch (error) {
      if (claim === undefined && error instanceof ApiError && error.status === 404) return false;
      throw error;
    }
    const value =
      answer !== null && typeof answer === 'object'
        ? (answer as Record<string, unknown>).password_change_required
        : undefined;
    if (typeof value !== 'boolean') throw new Error(SESSION_TEXT.passwordStatusUnknown);
    return value;
  }

  /** Loads the profile; the result is the profile, or null when there is none (or the work went stale). */
  loadProfile = async (options: LoadOptions = {}): Promise<Profile | null> => {
    const generation = sessionGeneration();
    const current = () => sessionGeneration() === generation && (options.isCurrent?.() ?? true);
    const access = getAccessToken();
    if (!access) {
      forgetOrgKey();
      this.set({ me: null, orgId: null, loading: false });
      return null;
    }
    try {
      const mustChange = await this.passwordChangeRequired(access);
      if (!current()) return null;
      if (mustChange) {
        forgetOrgKey();
        this.set({ me: null, orgId: null, passwordChangeRequired: true });
        return null;
      }
      const profile = asProfile(await api('/api/me/'));
      if (!current()) return null;
      if (!profile) throw new Error(SESSION_TEXT.profileRefreshFailed);
      const confirmed = options.confirmedOrg;
      if (confirmed !== undefined && confirmed !== null) {
        if (!isPositiveInteger(confirmed) || !profile.memberships.some((m) => m.organization_id === confirmed)) {
          throw new Error(SESSION_TEXT.confirmedOrgGone);
        }
        await this.savePendingChoice(profile);
        if (!current()) return null;
        this.setOrgId(confirmed);
        this.set({ me: profile, passwordChangeRequired: false });
        return profile;
      }
      await this.savePendingChoice(profile);
      if (!current()) return null;
      const stored = storedOrgId();
      const keep = stored !== null && profile.memberships.some((m) => m.organization_id === stored);
      this.set({ me: profile, passwordChangeRequired: false });
      if (keep) this.set({ orgId: stored });
      else if (profile.memberships[0]) this.setOrgId(profile.memberships[0].organization_id);
      else this.set({ orgId: null });
      return profile;
    } catch (error) {
      if (error instanceof ApiError && (error.status === 401 || error.status === 403)) {
        if (sessionGeneration() === generation) this.set({ me: null });
        throw error;
      }
      if (error instanceof Error && error.message === SESSION_TEXT.confirmedOrgGone) throw error;
      throw new Error(SESSION_TEXT.profileRefreshFailed, { cause: error });
    } finally {
      if (sessionGeneration() === generation) this.set({ loading: false });
    }
  };

  private async savePendingChoice(profile: Profile): Promise<void> {
    const pending = this.pendingChoice;
    if (!pending || pending.generation !== sessionGeneration()) return;
    if (!pending.choice.remember) {
      this.pendingChoice = null;
      return;
    }
    const refresh = getRefreshToken();
    if (!refresh) return;
    const auto = pending.choice.auto;
    try {
      await this.remembered.write({ username: profile.username, refresh, auto });
      this.set({ rememberedUsername: profile.username, rememberedAuto: auto });
      this.pendingChoice = null;
    } catch {
      this.set({ sessionNotice: SESSION_TEXT.savedLoginFailed });
    }
  }

  // ---- sign-in ---------------------------------------------------------------------------

  login = async (username: string, password: string, choice: SignInChoice): Promise<Profile | null> => {
    const before = this.state.me;
    if (before && !(await confirmLocalCommandLoss(before.id, 'смене аккаунта'))) {
      throw new Error(SESSION_TEXT.switchCancelled);
    }
    this.set({ sessionNotice: '' });
    if (before) eraseLocalEntries(before.id, { queue: true, quarantine: true, mobileMode: true });
    this.confirmedOrg = null;
    this.pendingChoice = null;
    clearTokens();
    forgetOrgKey();
    this.set({ me: null, orgId: null, passwordChangeRequired: false });

    const generation = sessionGeneration();
    const name = username.trim() || this.state.rememberedUsername || '';
    const answer = await api<Record<string, unknown> | undefined>('/api/auth/token/', {
      method: 'POST',
      auth: false,
      body: JSON.stringify({ username: name, password }),
    });
    if (sessionGeneration() !== generation) return null;
    const access = answer?.access;
    const refresh = answer?.refresh;
    if (typeof access !== 'string' || access === '' || typeof refresh !== 'string' || refresh === '') {
      throw new Error(SESSION_TEXT.noSession);
    }
    // A new sign-in never inherits an older remembered session.
    await this.remembered.clear().catch(() => undefined);
    this.set({ rememberedUsername: null, rememberedAuto: false });
    if (sessionGeneration() !== generation) return null;
    setTokens(access, refresh);
    this.set({ loading: true });
    this.pendingChoice = { generation: sessionGeneration(), choice: { remember: choice.remember, auto: choice.remember && choice.auto } };
    return this.loadProfile();
  };

  continueRemembered = async (): Promise<void> => {
    const material = this.remembered.current();
    this.set({ loading: true, sessionNotice: '' });
    const startGeneration = sessionGeneration();
    let tokensGeneration: number | null = null;
    if (!material) {
      this.set({ loading: false });
      return;
    }
    try {
      const answer = await api<Record<string, unknown> | undefined>('/api/auth/refresh/', {
        method: 'POST',
        auth: false,
        body: JSON.stringify({ refresh: material.refresh }),
        signal: AbortSignal.timeout(8000),
      });
      if (sessionGeneration() !== startGeneration) return;
      const access = answer?.access;
      if (typeof access !== 'string' || access === '') throw new Error(SESSION_TEXT.sessionNotConfirmed);
      const rotated = typeof answer?.refresh === 'string' && answer.refresh !== '' ? answer.refresh : null;
      setTokens(access, rotated ?? material.refresh);
      tokensGeneration = sessionGeneration();
      this.set({ loading: true });
      await this.rememberInUse(material.username, material.auto);
      const before = getRefreshToken();
      await this.loadProfile();
      const after = getRefreshToken();
      if (sessionGeneration() === tokensGeneration && after !== before) {
        await this.rememberInUse(material.username, material.auto);
      }
    } catch (error) {
      const owner = tokensGeneration ?? startGeneration;
      if (sessionGeneration() !== owner) return;
      this.set({ loading: false });
      const temporary = error instanceof ApiError && error.errorCode === 'password_change_required';
      if (tokensGeneration === null && error instanceof ApiError && (error.status === 400 || error.status === 401) && !temporary) {
        await this.remembered.clear().catch(() => undefined);
        this.set({ rememberedUsername: null, rememberedAuto: false, sessionNotice: SESSION_TEXT.rememberedExpired });
        throw new Error(SESSION_TEXT.rememberedExpired, { cause: error });
      }
      this.set({ sessionNotice: temporary ? SESSION_TEXT.changeTemporaryPassword : SESSION_TEXT.rememberedCheckFailed });
      throw error;
    }
  };

  /** Writes the remembered material with the refresh token now in use. */
  private async rememberInUse(username: string, auto: boolean): Promise<void> {
    const refresh = getRefreshToken();
    if (!refresh) return;
    try {
      await this.remembered.write({ username, refresh, auto });
      this.set({ rememberedUsername: username, rememberedAuto: auto });
    } catch {
      this.set({ sessionNotice: SESSION_TEXT.savedLoginFailed });
    }
  }

  forgetRemembered = async (): Promise<void> => {
    await this.remembered.clear();
    this.set({ rememberedUsername: null, rememberedAuto: false });
  };

  retryRememberedStore = async (): Promise<void> => {
    await this.remembered.retry().catch(() => undefined);
    this.set({ storeNotice: this.remembered.notice() });
  };

  /** Resolves once no remembered-session call is pending; rejects with the store notice when the last one failed. */
  waitRememberedSettled = (): Promise<void> => this.remembered.waitUntilSettled();

  clearRememberedStore = async (): Promise<void> => {
    await this.remembered.clear().catch(() => undefined);
    this.set({ rememberedUsername: null, rememberedAuto: false, storeNotice: this.remembered.notice() });
  };

  // ---- browser hand-off ------------------------------------------------------------------

  adoptDesktopQorSession = async (
    access: string,
    refresh: string,
    generation: number,
    choice: SignInChoice,
    isCurrent: () => boolean,
    organization?: number | null,
  ): Promise<boolean> => {
    const refused = () =>
      !isCurrent() ||
      sessionGeneration() !== generation ||
      getAccessToken() !== null ||
      this.state.me !== null ||
      access === '' ||
      refresh === '' ||
      (organization !== undefined && organization !== null && !isPositiveInteger(organization));
    if (refused()) return false;
    try {
      await this.remembered.clear();
      this.set({ rememberedUsername: null, rememberedAuto: false });
    } catch {
      this.set({ sessionNotice: SESSION_TEXT.previousRememberedNotDeleted });
      return false;
    }
    if (refused()) return false;
    forgetOrgKey();
    this.set({ orgId: null });
    this.confirmedOrg = organization ?? null;
    setTokens(access, refresh);
    const adopted = sessionGeneration();
    this.set({ loading: true });
    this.pendingDesktopGeneration = adopted;
    this.pendingChoice = { generation: adopted, choice: { remember: choice.remember, auto: choice.remember && choice.auto } };
    try {
      const profile = await this.loadProfile({ confirmedOrg: this.confirmedOrg, isCurrent });
      return profile !== null && sessionGeneration() === adopted;
    } catch {
      if (sessionGeneration() === adopted) this.set({ sessionNotice: SESSION_TEXT.adoptProfileFailed });
      return false;
    }
  };

  cancelPendingSignIn = (onlyDesktopPending = false): void => {
    if (this.state.me) return;
    const desktop = this.pendingDesktopGeneration !== null && this.pendingDesktopGeneration === sessionGeneration();
    if (onlyDesktopPending && !desktop) return;
    this.confirmedOrg = null;
    this.pendingChoice = null;
    this.pendingDesktopGeneration = null;
    clearTokens();
    this.set({ loading: false, passwordChangeRequired: false, sessionNotice: '' });
    if (desktop) {
      this.remembered.clear().then(
        () => this.set({ rememberedUsername: null, rememberedAuto: false }),
        () => undefined,
      );
    }
  };

  // ---- profile reload, sign-out, end of session ------------------------------------------

  reloadMe = async (): Promise<Profile> => {
    this.set({ sessionNotice: '' });
    const generation = sessionGeneration();
    let profile: Profile | null;
    try {
      profile = await this.loadProfile();
    } catch (error) {
      if (sessionGeneration() !== generation) throw new Error(SESSION_TEXT.reloadSessionChanged);
      this.set({ sessionNotice: SESSION_TEXT.profileRefreshFailed });
      throw error;
    }
    if (sessionGeneration() !== generation) throw new Error(SESSION_TEXT.reloadSessionChanged);
    if (!profile) throw new Error(SESSION_TEXT.profileNotConfirmed);
    return profile;
  };

  /** Signs out. Resolves false when the user kept their local commands instead. */
  logout = async (options: { confirmation?: LogoutConfirmation } = {}): Promise<boolean> => {
    const me = this.state.me;
    if (me) {
      const pending = await pendingLocalCommands(me.id);
      const earlier = options.confirmation;
      const confirmed = earlier !== undefined && earlier.userId === me.id && earlier.revision === pending.revision;
      if (!confirmed && !(await confirmLocalCommandLoss(me.id, 'выходе'))) return false;
    }
    const device = deviceId();
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 4000);
    // Both requests read the tokens now, before they are cleared below.
    const deactivate = api('/api/notification-endpoints/deactivate-device/', {
      method: 'POST',
      body: JSON.stringify({ device_id: device }),
      signal: controller.signal,
    });
    const revoke = revokeCurrentSession(controller.signal);
    if (me) eraseLocalEntries(me.id, { queue: true, quarantine: true, mobileMode: true });
    this.confirmedOrg = null;
    this.pendingChoice = null;
    clearTokens();
    forgetOrgKey();
    this.set({ me: null, orgId: null, passwordChangeRequired: false, loading: false, sessionNotice: '' });
    const forget = this.remembered.clear().then(() => this.set({ rememberedUsername: null, rememberedAuto: false }));
    await Promise.allSettled([deactivate, revoke, forget]);
    clearTimeout(timer);
    return true;
  };

  private onSessionEnded(): void {
    const me = this.state.me;
    this.confirmedOrg = null;
    this.pendingChoice = null;
    this.set({ loading: false });
    this.remembered.clear().then(
      () => this.set({ rememberedUsername: null, rememberedAuto: false }),
      () => undefined,
    );
    if (me) eraseLocalEntries(me.id, { queue: false, quarantine: false, mobileMode: true });
    forgetOrgKey();
    this.set({ me: null, orgId: null, passwordChangeRequired: false });
  }

  /** After the forced password change (or leaving it): back to a clean sign-in page. */
  finishForcedChange = (): void => {
    this.confirmedOrg = null;
    this.pendingChoice = null;
    clearTokens();
    this.remembered.clear().catch(() => undefined);
    forgetOrgKey();
    this.set({ me: null, orgId: null, passwordChangeRequired: false, loading: false });
    window.location.replace('/login');
  };
}
