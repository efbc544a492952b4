// Sign-in in the real desktop program under Xvfb: the remembered session across restarts, the
// browser hand-off approved on the cabinet page, and no token in the page's web storage.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../lib/browser.ts';
import { cabinetAddress } from '../lib/handoff.ts';
import { startService, type RunningService } from '../lib/service.ts';
import { type DesktopApp, type Display, launchDesktop, startDisplay, studioBinaryExists } from '../desktop/driver.ts';
import {
  type RecordingProxy,
  clickButton,
  fillField,
  startRecordingProxy,
  tick,
  tokenEntries,
  waitForSignInScreen,
  waitForWorkspace,
  waitInPage,
  webStorage,
} from './desktop-session-helpers.ts';

const skip = !studioBinaryExists() && !process.env.CI ? 'build/bin/qor_studio is not built' : false;
const isAppPage = (url: string) => url.startsWith('qor://localhost/');
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

let display: Display;
let service: RunningService;
let proxy: RecordingProxy;
const homes: string[] = [];

before(async () => {
  if (skip) return;
  display = await startDisplay();
  service = await startService();
  proxy = await startRecordingProxy(service.origin);
});
after(async () => {
  await proxy?.stop();
  await service?.stop();
  await display?.stop();
  for (const home of homes) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

async function newHome(): Promise<string> {
  const home = await mkdtemp(join(tmpdir(), 'qor-desktop-session-'));
  homes.push(home);
  return home;
}

const storeFile = (home: string) => join(home, 'data', 'ru.qorstudio.desktop', 'remembered-session.dpapi');

async function launch(home: string, serviceOrigin = proxy.origin): Promise<DesktopApp> {
  const app = await launchDesktop({ display, serviceOrigin, dataHome: home });
  await app.waitForLoad(isAppPage);
  return app;
}

async function closeAndWait(app: DesktopApp): Promise<void> {
  await app.close();
  assert.deepEqual(await app.exited, { code: 0, signal: null }, app.output());
  await app.dispose();
}

/** The store file appears (it is written once the profile has loaded) and shows nothing of the session. */
async function assertStoreFileOpaque(home: string, username: string): Promise<void> {
  const deadline = Date.now() + 10000;
  while (!existsSync(storeFile(home))) {
    if (Date.now() > deadline) throw new Error(`${storeFile(home)} was not written`);
    await sleep(100);
  }
  const bytes = await readFile(storeFile(home));
  const text = bytes.toString('latin1');
  assert.ok(bytes.length > 0);
  for (const secret of [...proxy.issuedTokens(), username, 'refresh', 'auto']) {
    assert.ok(!text.includes(secret), `the store file shows ${secret.slice(0, 12)}… in the clear`);
  }
}

async function assertNoTokenInWebStorage(app: DesktopApp, when: string): Promise<void> {
  const entries = await webStorage(app);
  assert.deepEqual(tokenEntries(entries, proxy.issuedTokens()), [], `a token in web storage ${when}`);
}

/** Waits until the store file has been replaced since `before` (a write goes to a new file that is renamed over it). */
async function waitForStoreRewrite(home: string, before: { ino: number; mtimeMs: number }): Promise<void> {
  const deadline = Date.now() + 30000;
  const replaced = () => {
    const now = statSync(storeFile(home), { throwIfNoEntry: false });
    return !!now && (now.ino !== before.ino || now.mtimeMs !== before.mtimeMs);
  };
  while (!replaced()) {
    if (Date.now() > deadline) throw new Error(`${storeFile(home)} was not rewritten`);
    await sleep(100);
  }
}

/** Reloads the window and waits until the new page is the one answering. */
async function reload(app: DesktopApp): Promise<void> {
  await app.eval('window.__beforeReload = true; return null');
  await app.navigate('qor://localhost/');
  await waitInPage(app, 'return window.__beforeReload !== true && document.readyState === "complete"', 'the reloaded page');
}

const exchangesFrom = (mark: number, path: string) =>
  proxy.exchanges.slice(mark).filter((e) => e.path === path && e.method === 'POST');

test('a remembered automatic sign-in survives a reload and a restart, and the tokens never reach web storage', { skip }, async () => {
  const home = await newHome();
  const first = await launch(home);
  let second: DesktopApp | null = null;
  try {
    await waitForSignInScreen(first);
    assert.equal(existsSync(storeFile(home)), false);
    await tick(first, 'Запомнить меня');
    await tick(first, 'Входить автоматически на этом устройстве');
    await fillField(first, 'Логин', 'planner');
    await fillField(first, 'Пароль', service.demoPassword);
    await clickButton(first, 'Войти');
    await waitForWorkspace(first, 'Андрей Козлов');
    assert.equal(exchangesFrom(0, '/api/auth/token/').at(-1)?.status, 200);
    await assertStoreFileOpaque(home, 'planner');
    await assertNoTokenInWebStorage(first, 'after signing in');
    // The scan reads the page's real storage: the current organisation is kept there.
    assert.ok((await webStorage(first)).some((e) => e.area === 'localStorage' && e.key === 'qor_org_id'));

    // Tokens live in memory only: a reload signs in again from the remembered session.
    let mark = proxy.exchanges.length;
    const signedInRefresh = proxy.issuedTokens().at(-1);
    const stored = statSync(storeFile(home));
    await reload(first);
    await waitForWorkspace(first, 'Андрей Козлов');
    // The page writes the rotated token without waiting for it: the program may only be closed once it is on disk.
    await waitForStoreRewrite(home, stored);
    const onReload = exchangesFrom(mark, '/api/auth/refresh/');
    assert.equal(onReload.length, 1);
    assert.equal(onReload[0].request?.refresh, signedInRefresh);
    assert.equal(onReload[0].status, 200);
    await assertNoTokenInWebStorage(first, 'after a reload');
    await assertStoreFileOpaque(home, 'planner');

    // The renewal rotated the refresh token; the next start must present the rotated one,
    // which only the store file can have carried across.
    const rotated = onReload[0].response?.refresh;
    assert.equal(typeof rotated, 'string');
    // Tokens an older version left in local storage are erased at the next start.
    const stale = exchangesFrom(0, '/api/auth/token/').at(-1)?.response?.access as string;
    await first.eval(`localStorage.setItem('qor_access', ${JSON.stringify(stale)});
                      localStorage.setItem('qor_refresh', ${JSON.stringify(signedInRefresh)});
                      localStorage.setItem('e2e_marker', 'kept'); return null`);
    await closeAndWait(first);

    mark = proxy.exchanges.length;
    second = await launch(home);
    await waitForWorkspace(second, 'Андрей Козлов');
    const onStart = exchangesFrom(mark, '/api/auth/refresh/');
    assert.deepEqual(onStart.map((e) => [e.status, e.request?.refresh]), [[200, rotated]]);
    assert.deepEqual(exchangesFrom(mark, '/api/auth/token/'), []);
    const afterStart = await webStorage(second);
    assert.ok(afterStart.some((e) => e.key === 'e2e_marker'), 'local storage did not outlive the restart');
    assert.deepEqual(tokenEntries(afterStart, proxy.issuedTokens()), [], 'a token in web storage after the automatic sign-in');

    // Signing out deletes the remembered session: the next start asks for the password.
    await second.eval(`document.querySelector('button[aria-haspopup="menu"]').click(); return null`);
    await waitInPage(second, `return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Выйти')`, 'the account menu');
    await clickButton(second, 'Выйти');
    await waitForSignInScreen(second);
    const deadline = Date.now() + 10000;
    while (existsSync(storeFile(home)) && Date.now() < deadline) await sleep(100);
    assert.equal(existsSync(storeFile(home)), false, 'sign-out left the remembered session behind');
    await assertNoTokenInWebStorage(second, 'after signing out');
    await closeAndWait(second);

    second = await launch(home);
    await waitForSignInScreen(second);
    assert.equal(await second.eval(`return document.body.innerText.includes('Продолжить как')`), false);
  } finally {
    await first.dispose();
    await second?.dispose();
  }
});

test('the browser hand-off completes when the code is approved on the cabinet page', { skip }, async () => {
  const home = await newHome();
  let app = await launch(home);
  const browser = await launchBrowser();
  try {
    await waitForSignInScreen(app);
    // Remembered without the automatic sign-in: the next start offers to continue.
    await tick(app, 'Запомнить меня');
    await clickButton(app, 'Войти через сайт');

    // The shell hands the cabinet address to the test instead of a browser.
    const opened = await app.waitForEvent((e) => e.event === 'open' && e.kind === 'browser');
    const code = await waitInPage<string>(
      app,
      `return /Код входа: ([0-9A-Z]{10})/.exec(document.body.innerText)?.[1] ?? ''`,
      'the sign-in code',
    );
    assert.equal(opened.target, cabinetAddress(proxy.origin, code));
    assert.ok(
      (await app.eval<string>('return document.body.innerText')).includes(
        'Подтвердите вход на открывшемся сайте. Вводить код вручную не требуется.',
      ),
    );

    const page = browser.page;
    await page.goto(opened.target!);
    assert.equal(await page.getByLabel('Код входа').inputValue(), code);
    await page.getByLabel('Логин').fill('storekeeper');
    await page.getByLabel('Пароль').fill(service.demoPassword);
    await page.getByRole('button', { name: 'Подтвердить вход' }).click();
    await page.getByRole('status').filter({ hasText: 'Вход подтверждён' }).waitFor();

    // The desktop's next poll picks the tokens up (polls run every 3 seconds).
    await waitForWorkspace(app, 'Наталья Фёдорова', 20000);
    const exchanged = exchangesFrom(0, '/api/auth/studio/desktop/exchange/').filter((e) => e.status === 200);
    assert.equal(exchanged.length, 1);
    assert.equal(exchanged[0].request?.code, code);
    assert.equal(exchanged[0].response?.organization_id, 1);
    assert.deepEqual(app.events.filter((e) => e.event === 'open').length, 1);
    await assertNoTokenInWebStorage(app, 'after the hand-off');
    await assertStoreFileOpaque(home, 'storekeeper');
    await closeAndWait(app);

    // The next start offers the remembered user and continues with the stored refresh token.
    const mark = proxy.exchanges.length;
    app = await launch(home);
    await waitForSignInScreen(app);
    await clickButton(app, 'Продолжить как storekeeper');
    await waitForWorkspace(app, 'Наталья Фёдорова');
    assert.deepEqual(
      exchangesFrom(mark, '/api/auth/refresh/').map((e) => [e.status, e.request?.refresh]),
      [[200, exchanged[0].response?.refresh]],
    );
    await assertNoTokenInWebStorage(app, 'after continuing the remembered session');
  } finally {
    await browser.close();
    await app.dispose();
  }
});

test('a hand-off denied on the site, or cancelled in the program, signs nobody in', { skip }, async () => {
  const home = await newHome();
  const app = await launch(home);
  const browser = await launchBrowser();
  const opens = () => app.events.filter((e) => e.event === 'open');
  const opened = async (n: number) => {
    await app.waitForEvent(() => opens().length >= n);
    return opens()[n - 1].target!;
  };
  const codeOf = (address: string) => new URL(address).hash.replace('#studio-desktop-code=', '');
  const showsText = (text: string) =>
    waitInPage(app, `return document.body.innerText.includes(${JSON.stringify(text)})`, text);
  try {
    await waitForSignInScreen(app);
    await clickButton(app, 'Войти через сайт');
    const denied = await opened(1);
    await browser.page.goto(denied);
    await browser.page.getByLabel('Логин').fill('worker');
    await browser.page.getByLabel('Пароль').fill(service.demoPassword);
    await browser.page.getByRole('button', { name: 'Отклонить' }).click();
    await browser.page.getByRole('status').filter({ hasText: 'Вход отклонён' }).waitFor();
    await showsText('Вход не подтверждён на сайте.');

    // A new attempt, cancelled in the program: the service is told once, and the code is dead.
    await clickButton(app, 'Войти через сайт');
    const cancelled = await opened(2);
    assert.notEqual(codeOf(cancelled), codeOf(denied));
    await clickButton(app, 'Отменить вход через сайт');
    await showsText('Вход через сайт отменён.');
    const exchange = '/api/auth/studio/desktop/exchange/';
    const deadline = Date.now() + 10000;
    const cancels = () =>
      exchangesFrom(0, exchange).filter((e) => e.request?.code === codeOf(cancelled) && e.request?.action === 'cancel');
    while (cancels().length === 0 && Date.now() < deadline) await sleep(100);
    assert.equal(cancels().length, 1);

    // A tab of its own: the address differs from the first one only in its fragment.
    const tab = await browser.context.newPage();
    await tab.goto(cancelled);
    await tab.getByLabel('Логин').fill('planner');
    await tab.getByLabel('Пароль').fill(service.demoPassword);
    await tab.getByRole('button', { name: 'Подтвердить вход' }).click();
    await tab.getByRole('status').filter({ hasText: 'Код входа недействителен' }).waitFor();
    // No poll follows the cancel, and the program stays on the sign-in screen.
    const polls = exchangesFrom(0, exchange).length;
    await sleep(3500);
    assert.equal(exchangesFrom(0, exchange).length, polls);
    assert.equal(await app.eval('return location.pathname'), '/login');
    assert.equal(existsSync(storeFile(home)), false);
  } finally {
    await browser.close();
    await app.dispose();
  }
});

test('a remembered session the service has ended is forgotten, and an unreadable store is reported', { skip }, async () => {
  const home = await newHome();
  let app = await launch(home);
  try {
    await waitForSignInScreen(app);
    await tick(app, 'Запомнить меня');
    await tick(app, 'Входить автоматически на этом устройстве');
    await fillField(app, 'Логин', 'master');
    await fillField(app, 'Пароль', service.demoPassword);
    await clickButton(app, 'Войти');
    await waitForWorkspace(app, 'Сергей Волков');
    await assertStoreFileOpaque(home, 'master');
    const remembered = proxy.issuedTokens().at(-1)!;
    await closeAndWait(app);

    // Signed out elsewhere: the service ends the whole session behind the remembered token.
    const ended = await fetch(`${service.origin}/api/auth/logout/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh: remembered }),
    });
    assert.ok(ended.ok);

    app = await launch(home);
    await waitForSignInScreen(app);
    await waitInPage(app, `return document.body.innerText.includes('Сохранённая сессия истекла. Войдите снова.')`, 'the expiry notice');
    assert.equal(await app.eval(`return document.body.innerText.includes('Продолжить как')`), false);
    assert.equal(existsSync(storeFile(home)), false);
    await closeAndWait(app);

    // Something that is not a store file in its place: reported, and the password still works.
    await mkdir(storeFile(home));
    app = await launch(home);
    await waitForSignInScreen(app);
    await waitInPage(
      app,
      `return document.body.innerText.includes('Не удалось проверить сохранённый вход. Повторите попытку или войдите по паролю.')`,
      'the store notice',
    );
    await fillField(app, 'Логин', 'master');
    await fillField(app, 'Пароль', service.demoPassword);
    await clickButton(app, 'Войти');
    await waitForWorkspace(app, 'Сергей Волков');
  } finally {
    await app.dispose();
  }
});

test('a renewal during work carries the rotated refresh token into the store file', { skip }, async () => {
  // Access tokens that expire within seconds, so that work after sign-in needs a renewal.
  const shortLived = await startService({ accessTtlSeconds: 2 });
  const recorder = await startRecordingProxy(shortLived.origin);
  const home = await newHome();
  let app = await launch(home, recorder.origin);
  try {
    await waitForSignInScreen(app);
    await tick(app, 'Запомнить меня');
    await tick(app, 'Входить автоматически на этом устройстве');
    await fillField(app, 'Логин', 'planner');
    await fillField(app, 'Пароль', shortLived.demoPassword);
    await clickButton(app, 'Войти');
    await waitForWorkspace(app, 'Андрей Козлов');
    let deadline = Date.now() + 10000;
    while (!existsSync(storeFile(home)) && Date.now() < deadline) await sleep(100);
    // Wait until the newest access token has expired: a late read of the landing page may itself have renewed
    // the first one, and then the call below would need no renewal.
    const expiresAt = (access: string) => (JSON.parse(Buffer.from(access.split('.')[1]!, 'base64url').toString('utf8')) as { exp: number }).exp * 1000;
    const newestAccess = () => recorder.exchanges.map((e) => e.response?.access).filter((t): t is string => typeof t === 'string').at(-1)!;
    for (let access = newestAccess(); ; access = newestAccess()) {
      await sleep(Math.max(0, expiresAt(access) - Date.now()) + 1100);
      if (newestAccess() === access) break;
    }
    const written = statSync(storeFile(home));
    const mark = recorder.exchanges.length;

    // A call with the expired access token: the client renews (rotating the refresh token) and retries.
    await app.eval(`document.querySelector('button[aria-haspopup="menu"]').click(); return null`);
    await waitInPage(app, `const link = [...document.querySelectorAll('a')].find((a) => a.textContent.trim() === 'Настройки аккаунта и пароль');
                           link?.click(); return !!link`, 'the account settings link');
    await waitInPage(app, `return document.querySelector('h1')?.textContent === 'Смена пароля'`, 'the password page');
    await fillField(app, 'Текущий пароль', 'not-the-password');
    await fillField(app, 'Новый пароль', 'another-password-1');
    await fillField(app, 'Повторите новый пароль', 'another-password-1');
    await clickButton(app, 'Изменить пароль');
    await waitInPage(app, `return document.body.innerText.includes('Текущий пароль указан неверно.')`, 'the refusal');
    const renewals = recorder.exchanges.slice(mark).filter((e) => e.method === 'POST' && e.path === '/api/auth/refresh/' && e.status === 200);
    assert.ok(renewals.length >= 1, 'no renewal happened');
    const latest = renewals.at(-1)!.response?.refresh;
    assert.equal(typeof latest, 'string');

    // The store file is replaced (by rename) once the rotation is written.
    deadline = Date.now() + 10000;
    const replaced = () => {
      const now = statSync(storeFile(home), { throwIfNoEntry: false });
      return !!now && (now.ino !== written.ino || now.mtimeMs !== written.mtimeMs);
    };
    while (!replaced() && Date.now() < deadline) await sleep(100);
    assert.ok(replaced(), 'the rotated refresh token was not written');
    await closeAndWait(app);

    const restart = recorder.exchanges.length;
    app = await launch(home, recorder.origin);
    await waitForWorkspace(app, 'Андрей Козлов');
    const presented = recorder.exchanges.slice(restart).find((e) => e.method === 'POST' && e.path === '/api/auth/refresh/');
    assert.deepEqual([presented?.status, presented?.request?.refresh], [200, latest]);
  } finally {
    await app.dispose();
    await recorder.stop();
    await shortLived.stop();
  }
});
