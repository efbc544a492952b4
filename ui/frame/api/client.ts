// The one way from the UI to the service: address, bearer tokens, single-flight renewal,
// end of a session, error texts and the change events.

import { configuredServiceAddress, localQaEnabled } from '../config';
import { DATA_CHANGED, emit, MUTATION_START, SESSION_ENDED, type MutationDetail } from '../events';
import { isInstalledClient } from '../runtime';
import { rememberedStore } from '../session/rememberedStore';
import { checkServiceAddress } from './address';
import { ApiError, errorCodeOf, errorText, TEXT, TransportError } from './errors';
import { eraseStoredTokens, forgetTokens, readAccess, readRefresh, updateTokens, writeTokens } from './tokens';
import { signInPageFor } from './signInPage';

export { ApiError, TransportError } from './errors';

export interface ApiOptions extends RequestInit {
  /** false: no bearer token, no generation checks, no renewal. */
  auth?: boolean;
  /** Any other successful status is refused. */
  expectedStatus?: number | number[];
  /** true: a 401 is not answered by a renewal and a retry. */
  _retry?: boolean;
}

let generation = 0;

interface RenewalSlot {
  controller: AbortController;
  generation: number;
  refresh: string;
  promise: Promise<string | null>;
}

let renewal: RenewalSlot | null = null;

type RotationHandler = (oldRefresh: string, newRefresh: string) => Promise<void>;
let rotationHandler: RotationHandler = (oldRefresh, newRefresh) => rememberedStore.rotate(oldRefresh, newRefresh);

/** The remembered-session store that follows refresh-token rotations of the installed client. */
export function setRefreshRotationHandler(handler: RotationHandler): void {
  rotationHandler = handler;
}

export function sessionGeneration(): number {
  return generation;
}

export function getAccessToken(): string | null {
  return readAccess();
}

export function getRefreshToken(): string | null {
  return readRefresh();
}

function abortRenewal(): void {
  renewal?.controller.abort();
  renewal = null;
}

export function setTokens(access: string, refresh: string): void {
  generation += 1;
  abortRenewal();
  writeTokens(access, refresh);
}

export function clearTokens(): void {
  generation += 1;
  abortRenewal();
  forgetTokens();
}

/** An installed client keeps tokens in memory only; copies left by older versions go. */
export function purgeLegacyNativeTokens(): void {
  if (isInstalledClient()) eraseStoredTokens();
}

export function apiEndpoint(path: string): string {
  const origin = configuredServiceAddress().replace(/\/+$/, '');
  return origin !== '' && path.startsWith('/') ? origin + path : path;
}

export function withOrg(path: string, organizationId: number | null | undefined): string {
  if (!organizationId) return path;
  return `${path}${path.includes('?') ? '&' : '?'}organization=${organizationId}`;
}

function assertServiceAddress(): void {
  if (isInstalledClient()) checkServiceAddress(configuredServiceAddress(), localQaEnabled());
}

function isReading(method: string): boolean {
  return method === 'GET' || method === 'HEAD' || method === 'OPTIONS';
}

const POSITIVE_DECIMAL = /^[1-9]\d*$/;

/** The organisation that a change concerns, as far as the request shows it. */
export function requestOrganization(path: string, body: BodyInit | null | undefined): number | null {
  const query = /[?&]organization=(\d+)/.exec(path);
  if (query) return Number(query[1]);
  const resource = /^\/api\/organizations\/(\d+)\//.exec(path);
  if (resource) return Number(resource[1]);
  if (typeof FormData !== 'undefined' && body instanceof FormData) {
    const field = body.get('organization');
    if (typeof field === 'string' && POSITIVE_DECIMAL.test(field)) return Number(field);
  }
  if (typeof body === 'string') {
    try {
      const parsed: unknown = JSON.parse(body);
      if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
        const value = (parsed as Record<string, unknown>).organization;
        if (typeof value === 'number' && Number.isSafeInteger(value)) return value;
        if (typeof value === 'string' && POSITIVE_DECIMAL.test(value)) return Number(value);
      }
    } catch {
      // Not a JSON body: no organisation from it.
    }
  }
  return null;
}

function isAbort(error: unknown, signal: AbortSignal | null | undefined): boolean {
  return Boolean(signal?.aborted) || (error instanceof Error && error.name === 'AbortError');
}

/** The name of the lock that lets one tab of this browser renew at a time. */
export const RENEWAL_LOCK = 'qor:token-renewal';

/**
 * In a plain browser every tab reads the tokens from the same storage. Runs the renewal under one named
 * Web Lock, so a second tab waits for the first instead of sending the refresh token the first has just
 * rotated (the service refuses a rotated token, and the loser would end the session of every tab).
 */
async function acrossTabs<T>(work: (waited: boolean) => Promise<T>, signal: AbortSignal): Promise<T> {
  const locks = isInstalledClient() || typeof navigator === 'undefined' ? undefined : navigator.locks;
  if (!locks) return work(false);
  const free = await locks.request(RENEWAL_LOCK, { ifAvailable: true }, async (lock) => (lock ? { value: await work(false) } : null));
  if (free) return free.value;
  return locks.request(RENEWAL_LOCK, { signal }, () => work(true));
}

/** How long a tab that waited for the lock gives the other tab's storage write to reach it. */
const STORAGE_ARRIVAL_MS = 300;

/**
 * Writes of another tab reach this tab's storage shortly after they are made, not necessarily before the
 * lock passes on: after waiting for the lock, wait for the refresh token to change here (the storage
 * event) or for a short while.
 */
function storageArrival(refresh: string, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      window.removeEventListener('storage', onStorage);
      signal.removeEventListener('abort', done);
      clearTimeout(timer);
      resolve();
    };
    const onStorage = () => {
      if (readRefresh() !== refresh) done();
    };
    const timer = setTimeout(done, STORAGE_ARRIVAL_MS);
    window.addEventListener('storage', onStorage);
    signal.addEventListener('abort', done);
  });
}

/**
 * The access token another tab stored after this one read `refresh`: the shared storage moved on, so its
 * tokens are newer than the ones this tab sent. Null when the storage still holds `refresh` or no tokens.
 */
function newerStoredAccess(refresh: string): string | null {
  if (isInstalledClient()) return null;
  const stored = readRefresh();
  const access = readAccess();
  return stored !== null && stored !== refresh && access ? access : null;
}

/**
 * Renews the access token; concurrent callers of one generation and refresh token share one call.
 * `sentAccess` is the token the refused request carried: when the current one differs, it was renewed
 * meanwhile and is the answer, without another call.
 */
export function renewAccessToken(sentAccess?: string | null): Promise<string | null> {
  const refresh = readRefresh();
  if (!refresh) return Promise.resolve(null);
  const current = readAccess();
  if (sentAccess && current && current !== sentAccess) return Promise.resolve(current);
  if (renewal && renewal.generation === generation && renewal.refresh === refresh) return renewal.promise;
  const controller = new AbortController();
  const started = generation;
  const slot: RenewalSlot = { controller, generation: started, refresh, promise: Promise.resolve(null) };
  slot.promise = (async (): Promise<string | null> => {
    try {
      return await acrossTabs((waited) => renewOnce(refresh, started, controller, waited), controller.signal);
    } catch (error) {
      if (generation !== started || controller.signal.aborted) return null;
      throw error;
    } finally {
      if (renewal === slot) renewal = null;
    }
  })();
  renewal = slot;
  return slot.promise;
}

async function renewOnce(refresh: string, started: number, controller: AbortController, waited: boolean): Promise<string | null> {
  // Another tab renewed while this one waited for the lock: take its tokens.
  if (waited && newerStoredAccess(refresh) === null) await storageArrival(refresh, controller.signal);
  const already = newerStoredAccess(refresh);
  if (already !== null) return already;
  let response: Response;
  let text: string;
  try {
    response = await fetch(apiEndpoint('/api/auth/refresh/'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh }),
      cache: 'no-store',
      signal: controller.signal,
    });
    text = await response.text();
  } catch (error) {
    throw new TransportError(false, error);
  }
  if (!response.ok) {
    if (errorCodeOf('/api/auth/refresh/', response.status, text) === 'password_change_required') {
      throw new ApiError(TEXT.temporaryPassword, response.status, 'password_change_required');
    }
    // The token sent is no longer valid, but another tab may have renewed with it: take the tokens it
    // stored (they may take a moment to arrive here) rather than end the session of every tab.
    if (response.status === 400 || response.status === 401) {
      if (generation !== started) return null;
      if (!isInstalledClient() && newerStoredAccess(refresh) === null) await storageArrival(refresh, controller.signal);
      return generation === started ? newerStoredAccess(refresh) : null;
    }
    throw new ApiError(TEXT.renewalUnavailable, response.status);
  }
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    answer = null;
  }
  const record = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  if (typeof record.access !== 'string' || record.access === '') throw new Error(TEXT.sessionNotConfirmed);
  if (generation !== started) return null;
  if (readRefresh() !== refresh) return newerStoredAccess(refresh);
  const rotated = typeof record.refresh === 'string' && record.refresh !== '' ? record.refresh : null;
  updateTokens(record.access, rotated);
  if (rotated !== null && rotated !== refresh && isInstalledClient()) {
    rotationHandler(refresh, rotated).catch(() => undefined);
  }
  return record.access;
}

/** Tokens are gone for good: clear them, tell the frame and load the sign-in page. */
export function endSession(): void {
  clearTokens();
  emit(SESSION_ENDED);
  const { pathname, search } = window.location;
  if (pathname.startsWith('/login')) return;
  const target = signInPageFor(pathname, search);
  if (target !== null) window.location.assign(target);
}

export async function api<T = unknown>(path: string, options: ApiOptions = {}): Promise<T> {
  const { auth, expectedStatus, _retry, ...init } = options;
  const started = generation;
  assertServiceAddress();

  const headers = new Headers(init.headers);
  const body = init.body;
  const isForm = typeof FormData !== 'undefined' && body instanceof FormData;
  if (body !== undefined && body !== null && !isForm && !headers.has('Content-Type')) {
    headers.set('Content-Type', 'application/json');
  }
  const access = auth === false ? null : readAccess();
  if (access) headers.set('Authorization', `Bearer ${access}`);

  const method = (init.method ?? 'GET').toUpperCase();
  let detail: MutationDetail | null = null;
  if (!isReading(method)) {
    detail = { path, method, mutationId: crypto.randomUUID(), organizationId: requestOrganization(path, body) };
    emit(MUTATION_START, detail);
  }

  let response: Response;
  let text: string;
  try {
    response = await fetch(apiEndpoint(path), { ...init, method, headers, cache: 'no-store' });
    text = await response.text();
  } catch (error) {
    if (isAbort(error, init.signal)) throw error;
    throw new TransportError(detail !== null, error);
  }

  if (auth !== false && generation !== started) throw new Error(TEXT.sessionChanged);

  if (response.status === 401 && auth !== false && !_retry) {
    const renewed = await renewAccessToken(access);
    if (generation !== started) throw new Error(TEXT.sessionChanged);
    if (renewed) return api<T>(path, { ...options, _retry: true });
    endSession();
    throw new ApiError(TEXT.sessionExpired, 401);
  }

  if (!response.ok) {
    throw new ApiError(errorText(response.status, text, response.statusText), response.status, errorCodeOf(path, response.status, text));
  }

  if (expectedStatus !== undefined) {
    const allowed = Array.isArray(expectedStatus) ? expectedStatus : [expectedStatus];
    if (!allowed.includes(response.status)) throw new Error(TEXT.unexpectedStatus);
  }

  if (detail) emit(DATA_CHANGED, detail);

  if (response.status === 204 || response.status === 205 || text.trim() === '') return undefined as T;
  const trimmed = text.trimStart();
  if ((response.headers.get('Content-Type') ?? '').includes('application/json') || trimmed.startsWith('{') || trimmed.startsWith('[')) {
    try {
      return JSON.parse(text) as T;
    } catch {
      throw new Error(TEXT.incompleteAnswer);
    }
  }
  return response as T;
}

/** Sign-out at the service. The caller clears the tokens. */
export async function revokeCurrentSession(signal?: AbortSignal): Promise<void> {
  const refresh = readRefresh();
  if (!refresh) return;
  assertServiceAddress();
  let response: Response;
  try {
    response = await fetch(apiEndpoint('/api/auth/logout/'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh }),
      cache: 'no-store',
      signal,
    });
    await response.text();
  } catch (error) {
    if (isAbort(error, signal)) throw error;
    throw new TransportError(true, error);
  }
  if (!response.ok) throw new ApiError(TEXT.logoutNotConfirmed, response.status);
}
