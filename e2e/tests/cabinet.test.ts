import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cabinetAddress, pollHandoff, startHandoff } from '../lib/handoff.ts';
import { api, withStack } from '../lib/ui.ts';

test('a person approves a desktop sign-in code on the cabinet page', () =>
  withStack(async ({ service, page }) => {
    const attempt = await startHandoff(service.origin);
    assert.equal((await pollHandoff(service.origin, attempt)).status, 202);

    await page.goto(cabinetAddress(service.origin, attempt.code));
    // The code comes from the address fragment, which then leaves the address bar.
    assert.equal(await page.getByLabel('Код входа').inputValue(), attempt.code);
    assert.equal(new URL(page.url()).hash, '');

    await page.getByLabel('Логин').fill('storekeeper');
    await page.getByLabel('Пароль').fill('wrong-password');
    await page.getByRole('button', { name: 'Подтвердить вход' }).click();
    await page.getByRole('alert').filter({ hasText: 'Неверный логин или пароль.' }).waitFor();
    assert.equal(await page.getByLabel('Код входа').inputValue(), attempt.code);

    await page.getByLabel('Пароль').fill(service.demoPassword);
    await page.getByRole('button', { name: 'Подтвердить вход' }).click();
    await page.getByRole('status').filter({ hasText: 'Вход подтверждён' }).waitFor();

    await new Promise((r) => setTimeout(r, 2100)); // the service refuses polls closer than the interval
    const done = await pollHandoff(service.origin, attempt);
    assert.equal(done.status, 200);
    assert.equal(done.body.organization_id, 1);
    const me = await api(service.origin, '/api/me/', { token: done.body.access as string });
    assert.equal(me.body?.username, 'storekeeper');
  }));

test('a person denies a desktop sign-in code on the cabinet page', () =>
  withStack(async ({ service, page }) => {
    const attempt = await startHandoff(service.origin);
    await page.goto(cabinetAddress(service.origin, attempt.code));
    // Refusing needs the person's sign-in as well.
    await page.getByRole('button', { name: 'Отклонить' }).click();
    await page.getByRole('alert').filter({ hasText: 'Неверный логин или пароль.' }).waitFor();
    await page.getByLabel('Логин').fill('storekeeper');
    await page.getByLabel('Пароль').fill(service.demoPassword);
    await page.getByRole('button', { name: 'Отклонить' }).click();
    await page.getByRole('status').filter({ hasText: 'Вход отклонён' }).waitFor();
    assert.deepEqual(await pollHandoff(service.origin, attempt), {
      status: 403,
      body: { code: 'studio_desktop_denied' },
    });
  }));
