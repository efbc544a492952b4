// Service-worker rules: the desktop program removes a stale registration of our worker;
// plain browsers and the mobile shell register it after load.

import { hasDesktopBridge } from './runtime';

/** Origins under which the desktop program serves its embedded bundle. */
export const APP_ORIGINS = ['qor://localhost', 'http://qor.localhost', 'https://qor.localhost'];

export async function removeStaleRegistration(container: ServiceWorkerContainer, origin: string): Promise<boolean> {
  const registration = await container.getRegistration('/');
  if (!registration || registration.scope !== `${origin}/`) return false;
  const worker = registration.active ?? registration.waiting ?? registration.installing;
  if (!worker || worker.scriptURL !== `${origin}/sw.js`) return false;
  await registration.unregister();
  return true;
}

export function applyServiceWorkerRules(): void {
  let container: ServiceWorkerContainer | undefined;
  try {
    container = 'serviceWorker' in navigator ? navigator.serviceWorker : undefined;
  } catch {
    container = undefined;
  }
  if (!container) return;
  const origin = window.location.origin;
  if (hasDesktopBridge()) {
    if (APP_ORIGINS.includes(origin)) {
      try {
        removeStaleRegistration(container, origin).catch(() => undefined);
      } catch {
        // Some engines refuse service workers on the app scheme altogether.
      }
    }
    return;
  }
  const target = container;
  window.addEventListener('load', () => {
    try {
      target.register('/sw.js', { scope: '/' }).catch(() => undefined);
    } catch {
      // The UI works without a worker.
    }
  });
}
