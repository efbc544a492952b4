// Build-time settings and the service origin in effect.

import { desktopBridge } from './runtime';

interface Settings {
  serviceOrigin: string;
  localQa: boolean;
}

const built: Settings = { serviceOrigin: __QOR_SERVICE_ORIGIN__, localQa: __QOR_LOCAL_QA__ };
let settings: Settings = { ...built };

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

export function isLoopbackHttpOrigin(value: string): boolean {
  try {
    const url = new URL(value);
    return url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname) && url.origin === value.replace(/\/+$/, '');
  } catch {
    return false;
  }
}

export function localQaEnabled(): boolean {
  return settings.localQa;
}

/** The built-in service origin, without a trailing slash ("" means the page's own origin). */
export function builtInServiceOrigin(): string {
  const bridgeOrigin = desktopBridge()?.serviceOrigin;
  // A local-service desktop build runs against the loopback service it was started with.
  if (settings.localQa && typeof bridgeOrigin === 'string' && isLoopbackHttpOrigin(bridgeOrigin)) {
    return bridgeOrigin.replace(/\/+$/, '');
  }
  return settings.serviceOrigin.replace(/\/+$/, '');
}

/** The service address the API client is configured with. */
export function configuredServiceAddress(): string {
  return builtInServiceOrigin();
}

/** Tests only: replace the build settings. */
export function setSettingsForTests(next: Partial<Settings> | null): void {
  settings = next === null ? { ...built } : { ...settings, ...next };
}
