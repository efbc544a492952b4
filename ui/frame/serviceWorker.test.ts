import { describe, expect, it, vi } from 'vitest';
import { removeStaleRegistration } from './serviceWorker';

const ORIGIN = 'qor://localhost';

function container(registration: { scope: string; script: string; slot?: 'active' | 'waiting' | 'installing' } | undefined) {
  const unregister = vi.fn(async () => true);
  const found = registration && {
    scope: registration.scope,
    active: null,
    waiting: null,
    installing: null,
    [registration.slot ?? 'active']: { scriptURL: registration.script },
    unregister,
  };
  return { unregister, container: { getRegistration: vi.fn(async () => found) } as unknown as ServiceWorkerContainer };
}

describe('stale service worker in the desktop program', () => {
  it.each([
    ['our worker at the root scope', { scope: `${ORIGIN}/`, script: `${ORIGIN}/sw.js` }, true],
    ['our worker still waiting', { scope: `${ORIGIN}/`, script: `${ORIGIN}/sw.js`, slot: 'waiting' as const }, true],
    ['another script', { scope: `${ORIGIN}/`, script: `${ORIGIN}/other.js` }, false],
    ['another scope', { scope: `${ORIGIN}/app/`, script: `${ORIGIN}/sw.js` }, false],
    ['nothing registered', undefined, false],
  ])('%s', async (_name, registration, removed) => {
    const { unregister, container: c } = container(registration);
    expect(await removeStaleRegistration(c, ORIGIN)).toBe(removed);
    expect(unregister).toHaveBeenCalledTimes(removed ? 1 : 0);
  });
});
