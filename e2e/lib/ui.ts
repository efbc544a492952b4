// Steps through the UI that many tests share, by the labels and texts the users see.
import type { Page } from 'playwright-core';
import { launchBrowser, type BrowserSession } from './browser.ts';
import { startService, type RunningService, type ServiceOptions } from './service.ts';

export interface Stack {
  service: RunningService;
  browser: BrowserSession;
  page: Page;
}

/** Runs a test body with its own service and browser, and stops both whatever happens. */
export interface StackOptions extends ServiceOptions {
  /** Browser window size (default: the browser helper's desktop size). */
  viewport?: { width: number; height: number };
}

export async function withStack(body: (stack: Stack) => Promise<void>, opts: StackOptions = {}): Promise<void> {
  const { viewport, ...serviceOptions } = opts;
  const service = await startService(serviceOptions);
  let browser: BrowserSession | null = null;
  try {
    browser = await launchBrowser(viewport ? { viewport } : {});
    await body({ service, browser, page: browser.page });
  } catch (err) {
    const out = service.output();
    if (out) (err as Error).message += `\n--- dev-service output ---\n${out.slice(-4000)}`;
    throw err;
  } finally {
    await browser?.close();
    await service.stop();
  }
}

export async function fillSignIn(page: Page, username: string, password: string): Promise<void> {
  await page.getByLabel('Логин').fill(username);
  await page.getByLabel('Пароль', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Войти', exact: true }).click();
}

/** Signs in on "/login" and waits until the signed-in layout shows the user's name. */
export async function signIn(page: Page, origin: string, username: string, password: string, displayName: string) {
  if (!new URL(page.url(), origin).pathname.startsWith('/login')) await page.goto(`${origin}/login`);
  await fillSignIn(page, username, password);
  await page.waitForURL((url) => !url.pathname.startsWith('/login'));
  await page.getByText(displayName).first().waitFor();
}

export async function signOut(page: Page): Promise<void> {
  const direct = page.getByRole('button', { name: /^Выйти/ }).or(page.getByRole('menuitem', { name: /Выйти/ }));
  const menu = page.locator('button[aria-haspopup="menu"]');
  // The layout decides which of the two is offered; look only once it shows either.
  await direct.or(menu).filter({ visible: true }).first().waitFor();
  if (!(await direct.first().isVisible())) {
    await menu.first().click();
  }
  await direct.first().click();
  await page.waitForURL((url) => url.pathname.startsWith('/login'));
}

export interface StoredTokens {
  local: { access: string | null; refresh: string | null };
  session: { access: string | null; refresh: string | null };
}

export function storedTokens(page: Page): Promise<StoredTokens> {
  return page.evaluate(() => ({
    local: { access: localStorage.getItem('qor_access'), refresh: localStorage.getItem('qor_refresh') },
    session: { access: sessionStorage.getItem('qor_access'), refresh: sessionStorage.getItem('qor_refresh') },
  }));
}

/** Calls the service directly, as another client would. */
export async function api(origin: string, path: string, init: { method?: string; body?: unknown; token?: string } = {}) {
  const res = await fetch(origin + path, {
    method: init.method ?? (init.body === undefined ? 'GET' : 'POST'),
    headers: {
      ...(init.body === undefined ? {} : { 'Content-Type': 'application/json' }),
      ...(init.token ? { Authorization: `Bearer ${init.token}` } : {}),
    },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  const text = await res.text();
  return { status: res.status, body: text ? (JSON.parse(text) as Record<string, unknown>) : null };
}
