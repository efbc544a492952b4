// Debian's chromium with a page already signed in to an in-process service (tokens put where the UI keeps them).
import { launchBrowser, type BrowserOptions, type BrowserSession } from '../../e2e/lib/browser.ts';
import type { Tokens } from './service.mts';

export async function signedInPage(origin: string, tokens: Tokens, opts: BrowserOptions = {}): Promise<BrowserSession> {
  const session = await launchBrowser(opts);
  try {
    await session.page.goto(`${origin}/login`);
    await session.page.evaluate(([a, r]) => {
      localStorage.setItem('qor_access', a!);
      localStorage.setItem('qor_refresh', r!);
    }, [tokens.access, tokens.refresh]);
  } catch (e) {
    await session.close();
    throw e;
  }
  return session;
}

/**
 * Page source of a promise that moves the single-page app to `path` without a reload and resolves with the
 * milliseconds until `ready` (an expression) holds on a drawn frame. Written as source so that the bundler's
 * helpers do not leak into the page.
 */
export const timedNavigation = (path: string, ready: string): string => `new Promise((resolve) => {
  const start = performance.now();
  window.history.pushState({}, '', ${JSON.stringify(path)});
  window.dispatchEvent(new PopStateEvent('popstate'));
  const ready = () => ${ready};
  const poll = () => (ready() ? requestAnimationFrame(() => resolve(performance.now() - start)) : requestAnimationFrame(poll));
  poll();
})`;
