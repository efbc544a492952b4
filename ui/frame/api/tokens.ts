// Where the bearer tokens live: memory in an installed client, web storage in a plain browser.

import { isInstalledClient } from '../runtime';

export const ACCESS_KEY = 'qor_access';
export const REFRESH_KEY = 'qor_refresh';
export const REMEMBER_MODE_KEY = 'qor_remember_mode';

let memoryAccess: string | null = null;
let memoryRefresh: string | null = null;

function sessionStore(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function localStore(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function get(store: Storage | null, key: string): string | null {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

function remove(store: Storage | null, key: string): void {
  try {
    store?.removeItem(key);
  } catch {
    // Disabled storage holds nothing to erase.
  }
}

function put(store: Storage | null, key: string, value: string): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Nothing else to do: the token stays unknown after a reload.
  }
}

function sessionMode(): boolean {
  return get(sessionStore(), REMEMBER_MODE_KEY) === 'session';
}

/** The store read from: session storage when it holds a refresh token or the mode says so. */
function readStore(): Storage | null {
  const session = sessionStore();
  if (get(session, REFRESH_KEY) !== null || sessionMode()) return session;
  return localStore();
}

export function eraseStoredTokens(): void {
  for (const store of [localStore(), sessionStore()]) {
    remove(store, ACCESS_KEY);
    remove(store, REFRESH_KEY);
  }
}

export function readAccess(): string | null {
  return isInstalledClient() ? memoryAccess : get(readStore(), ACCESS_KEY);
}

export function readRefresh(): string | null {
  return isInstalledClient() ? memoryRefresh : get(readStore(), REFRESH_KEY);
}

export function writeTokens(access: string, refresh: string): void {
  if (isInstalledClient()) {
    memoryAccess = access;
    memoryRefresh = refresh;
    eraseStoredTokens();
    return;
  }
  eraseStoredTokens();
  const target = sessionMode() ? sessionStore() : localStore();
  put(target, ACCESS_KEY, access);
  put(target, REFRESH_KEY, refresh);
}

/** After a renewal: replace the tokens where they are read from, without moving them. */
export function updateTokens(access: string, refresh: string | null): void {
  if (isInstalledClient()) {
    memoryAccess = access;
    if (refresh !== null) memoryRefresh = refresh;
    return;
  }
  const target = readStore();
  put(target, ACCESS_KEY, access);
  if (refresh !== null) put(target, REFRESH_KEY, refresh);
}

export function forgetTokens(): void {
  memoryAccess = null;
  memoryRefresh = null;
  eraseStoredTokens();
}
