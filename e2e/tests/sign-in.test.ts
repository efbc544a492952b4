import { test } from 'node:test';
import assert from 'node:assert/strict';
import { api, fillSignIn, signIn, signOut, storedTokens, withStack } from '../lib/ui.ts';

test('signing in by password opens the workspace and keeps the tokens in local storage', () =>
  withStack(async ({ service, page }) => {
    await page.goto(`${service.origin}/`);
    await page.waitForURL((u) => u.pathname === '/login');
    await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
    const tokens = await storedTokens(page);
    assert.ok(tokens.local.access && tokens.local.refresh);
    assert.deepEqual(tokens.session, { access: null, refresh: null });
    const me = await api(service.origin, '/api/me/', { token: tokens.local.access! });
    assert.equal(me.body?.username, 'planner');
  }));

test('a wrong password shows the service text and stores nothing', () =>
  withStack(async ({ service, page }) => {
    await page.goto(`${service.origin}/login`);
    await fillSignIn(page, 'planner', 'not-the-password');
    await page.getByRole('alert').filter({ hasText: 'Неверный логин или пароль.' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.deepEqual(await storedTokens(page), {
      local: { access: null, refresh: null },
      session: { access: null, refresh: null },
    });
  }));

test('a reload keeps the session in remembering mode, in every tab', () =>
  withStack(async ({ service, browser, page }) => {
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    await page.reload();
    await page.getByText('Сергей Волков').first().waitFor();
    assert.notEqual(new URL(page.url()).pathname, '/login');

    const second = await browser.context.newPage();
    await second.goto(`${service.origin}/`);
    await second.getByText('Сергей Волков').first().waitFor();
  }));

test('in session mode the tokens live in this tab only and survive its reload', () =>
  withStack(async ({ service, browser, page }) => {
    await page.goto(`${service.origin}/login`);
    await page.evaluate(() => sessionStorage.setItem('qor_remember_mode', 'session'));
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    const tokens = await storedTokens(page);
    assert.ok(tokens.session.access && tokens.session.refresh);
    assert.deepEqual(tokens.local, { access: null, refresh: null });

    await page.reload();
    await page.getByText('Сергей Волков').first().waitFor();

    const other = await browser.context.newPage();
    await other.goto(`${service.origin}/`);
    await other.waitForURL((u) => u.pathname === '/login');
    await other.getByLabel('Логин').waitFor();
  }));

test('a temporary password must be changed before the workspace opens', () =>
  withStack(async ({ service, page }) => {
    const admin = await api(service.origin, '/api/auth/token/', {
      body: { username: 'admin', password: service.demoPassword },
    });
    // The worker's user id: the sign-in answer's token names it.
    const workerTokens = await api(service.origin, '/api/auth/token/', {
      body: { username: 'worker', password: service.demoPassword },
    });
    const workerId = JSON.parse(
      Buffer.from((workerTokens.body!.access as string).split('.')[1], 'base64url').toString(),
    ).sub as number;
    const issued = await api(service.origin, `/api/users/${workerId}/temporary-password/`, {
      body: {},
      token: admin.body!.access as string,
    });
    assert.equal(issued.status, 201);
    const temporary = issued.body!.temporary_password as string;

    await page.goto(`${service.origin}/login`);
    await fillSignIn(page, 'worker', temporary);
    await page.waitForURL((u) => u.pathname === '/change-password');
    await page.getByRole('heading', { name: 'Смените временный пароль' }).waitFor();
    // Any other path leads back to the change.
    await page.goto(`${service.origin}/planning`);
    await page.waitForURL((u) => u.pathname === '/change-password');

    const fill = async (current: string, next: string, repeat: string) => {
      await page.getByLabel('Временный пароль').fill(current);
      await page.getByLabel('Новый пароль', { exact: true }).fill(next);
      await page.getByLabel('Повторите новый пароль').fill(repeat);
      await page.getByRole('button', { name: 'Сменить пароль' }).click();
    };
    let changeCalls = 0;
    page.on('request', (r) => {
      if (r.url().endsWith('/api/me/change-password/')) changeCalls += 1;
    });
    await fill(temporary, 'новый-пароль-1', 'новый-пароль-2');
    await page.getByRole('alert').filter({ hasText: 'Новые пароли не совпадают.' }).waitFor();
    assert.equal(changeCalls, 0);

    await fill(temporary, 'новый-пароль-1', 'новый-пароль-1');
    await page.waitForURL((u) => u.pathname === '/login');
    assert.equal(changeCalls, 1);
    assert.equal(
      (await api(service.origin, '/api/auth/token/', { body: { username: 'worker', password: temporary } })).status,
      401,
    );
    await signIn(page, service.origin, 'worker', 'новый-пароль-1', 'Иван Петров');
  }));

test('sign-out ends the session at the service and clears the browser', () =>
  withStack(async ({ service, page }) => {
    await signIn(page, service.origin, 'director', service.demoPassword, 'Виктор Орлов');
    const before = await storedTokens(page);
    await signOut(page);
    assert.deepEqual(await storedTokens(page), {
      local: { access: null, refresh: null },
      session: { access: null, refresh: null },
    });
    const renewal = await api(service.origin, '/api/auth/refresh/', { body: { refresh: before.local.refresh } });
    assert.equal(renewal.status, 401);
    await page.goto(`${service.origin}/`);
    await page.waitForURL((u) => u.pathname === '/login');
  }));

test('switching accounts leaves nothing of the first user behind', () =>
  withStack(async ({ service, page }) => {
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    // The administrator works in the second organisation, which the planner does not belong to.
    await page.getByRole('combobox').selectOption({ label: 'ООО «КамаПрофМаш-Сервис»' });
    await page.waitForFunction(() => localStorage.getItem('qor_org_id') === '2');
    const adminTokens = await storedTokens(page);

    await signOut(page);
    await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
    assert.equal(await page.getByText('Ольга Смирнова').count(), 0);
    assert.equal(await page.getByText('ООО «КамаПрофМаш»', { exact: true }).count() > 0, true);
    await page.waitForFunction(() => localStorage.getItem('qor_org_id') === '1');
    const plannerTokens = await storedTokens(page);
    assert.notEqual(plannerTokens.local.refresh, adminTokens.local.refresh);
    const me = await api(service.origin, '/api/me/', { token: plannerTokens.local.access! });
    assert.equal(me.body?.username, 'planner');
    assert.equal(
      (await api(service.origin, '/api/auth/refresh/', { body: { refresh: adminTokens.local.refresh } })).status,
      401,
    );
  }));

test('a voluntary password change signs out everywhere and the new password works', () =>
  withStack(async ({ service, page }) => {
    const elsewhere = await api(service.origin, '/api/auth/token/', {
      body: { username: 'inspector', password: service.demoPassword },
    });
    await signIn(page, service.origin, 'inspector', service.demoPassword, 'Елена Соколова');
    await page.goto(`${service.origin}/security`);
    await page.getByRole('heading', { name: 'Смена пароля' }).waitFor();
    await page.getByLabel('Текущий пароль').fill('not-the-password');
    await page.getByLabel('Новый пароль', { exact: true }).fill('контроль-2027');
    await page.getByLabel('Повторите новый пароль').fill('контроль-2027');
    await page.getByRole('button', { name: 'Изменить пароль' }).click();
    await page.getByRole('alert').filter({ hasText: 'Текущий пароль указан неверно.' }).waitFor();

    await page.getByLabel('Текущий пароль').fill(service.demoPassword);
    await page.getByLabel('Новый пароль', { exact: true }).fill('контроль-2027');
    await page.getByLabel('Повторите новый пароль').fill('контроль-2027');
    await page.getByRole('button', { name: 'Изменить пароль' }).click();
    await page.getByText('Пароль изменён. Все прежние токены больше не действуют; войдите заново.').waitFor();
    assert.equal((await storedTokens(page)).local.access, null);
    // The session signed in elsewhere is gone too.
    assert.equal((await api(service.origin, '/api/me/', { token: elsewhere.body!.access as string })).status, 401);

    await page.getByRole('link', { name: 'Войти с новым паролем' }).click();
    await signIn(page, service.origin, 'inspector', 'контроль-2027', 'Елена Соколова');
  }));

test('an expired access token is renewed and the rotated refresh token is kept', () =>
  withStack(
    async ({ service, page }) => {
      await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
      const before = await storedTokens(page);
      let renewals = 0;
      page.on('request', (r) => {
        if (r.url().endsWith('/api/auth/refresh/')) renewals += 1;
      });
      await new Promise((r) => setTimeout(r, 4500));
      await page.reload();
      await page.getByText('Андрей Козлов').first().waitFor();
      await page.waitForFunction((old) => localStorage.getItem('qor_refresh') !== old, before.local.refresh);
      assert.ok(renewals >= 1);
      const after = await storedTokens(page);
      assert.notEqual(after.local.access, before.local.access);
      // The replaced refresh token is refused from now on.
      const replay = await api(service.origin, '/api/auth/refresh/', { body: { refresh: before.local.refresh } });
      assert.equal(replay.status, 401);
    },
    { accessTtlSeconds: 4 },
  ));

test('a sign-in whose answer is lost says so, and the next attempt gets in', () =>
  withStack(async ({ service, page }) => {
    await service.addFault({ kind: 'cut', path: '/api/auth/token/', method: 'POST' });
    await page.goto(`${service.origin}/login`);
    await fillSignIn(page, 'planner', service.demoPassword);
    await page
      .getByRole('alert')
      .filter({ hasText: 'Сервер не подтвердил результат отправки. Проверьте состояние операции перед повтором.' })
      .waitFor();
    assert.equal((await storedTokens(page)).local.access, null);
    await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
  }));
