// Work in progress and andon, and the personal inbox, in chromium against a fresh service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { api, signIn, storedTokens, withStack } from '../lib/ui.ts';

const PANELS = ['Какие партии ждут дольше', 'Буферы участков', 'Время сигналов Andon'];
const TABLES = ['Активное НЗП', 'Andon', 'Фактическая ёмкость буферов'];

async function openWip(page: Page, origin: string) {
  await page.goto(`${origin}/wip-andon`);
  await page.getByRole('region', { name: 'Andon', exact: true }).waitFor();
}

const lotRows = (page: Page) => page.getByRole('region', { name: 'Активное НЗП' }).locator('tbody tr');
const signalRow = (page: Page, title: string) => page.getByRole('region', { name: 'Andon', exact: true }).locator('tbody tr', { hasText: title });

test('the master sees the three sections, filters by a lot, accepts and closes signals', () =>
  withStack(async ({ page, service }) => {
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    await openWip(page, service.origin);
    for (const name of [...PANELS, ...TABLES]) await page.getByRole('region', { name, exact: true }).waitFor();
    await page.getByText('Есть партии без корректного возраста; они остаются в исходном списке.').waitFor();
    await page.getByText('Доля занятости неизвестна: нет подтверждённого положительного предела.').waitFor();
    await page.getByText(/^Превышение: 4 единиц ёмкости API$/).waitFor();

    const all = await lotRows(page).count();
    await page.getByRole('button', { name: /^L-0143-01 · / }).click();
    assert.equal(await lotRows(page).count(), 1);
    await lotRows(page).getByText('L-0143-01').waitFor();
    await page.getByRole('button', { name: 'Все партии' }).click();
    assert.equal(await lotRows(page).count(), all);

    const accepted = signalRow(page, 'Нет заготовок');
    await accepted.getByRole('button', { name: 'Принять в работу' }).click();
    await page.getByText(/^Сервер подтвердил команду\./).waitFor();
    await accepted.getByText('Принят в работу').waitFor();
    assert.equal(await accepted.getByRole('button', { name: 'Принять в работу' }).count(), 0);
    assert.ok(await accepted.getByRole('button', { name: 'Закрыть сигнал' }).isEnabled());
    await accepted.getByRole('button', { name: 'Закрыть сигнал' }).click();
    await accepted.getByText('Закрыт', { exact: true }).waitFor();
    assert.ok(await accepted.getByRole('button', { name: 'Закрыть сигнал' }).isDisabled());

    const token = (await storedTokens(page)).local.access ?? (await storedTokens(page)).session.access;
    const signals = (await api(service.origin, '/api/andon/?organization=1', { token: token! })).body!.results as { title: string; status: string }[];
    assert.equal(signals.find((s) => s.title.startsWith('Нет заготовок'))!.status, 'resolved');
  }));

test('with the buffers read failing the panels hide while the lots and signals stay', () =>
  withStack(async ({ page, service }) => {
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    await service.addFault({ kind: 'status', status: 503, path: '/api/wip-lots/occupancy/', method: 'GET', times: -1 });
    await openWip(page, service.origin);
    await page.getByRole('alert').filter({ hasText: /^Буферы: .*Успешно прочитанные разделы сохранены; данные с ошибкой могли устареть\.$/ }).waitFor();
    await page.getByRole('region', { name: 'Активное НЗП' }).waitFor();
    for (const name of [...PANELS, 'Фактическая ёмкость буферов']) assert.equal(await page.getByRole('region', { name, exact: true }).count(), 0, name);
    assert.ok((await lotRows(page).count()) > 0);
  }));

test('marking a message read lowers the header counter by one', () =>
  withStack(async ({ page, service }) => {
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    const tokens = await storedTokens(page);
    const token = (tokens.local.access ?? tokens.session.access)!;
    const unread = async () => (await api(service.origin, '/api/me/header-summary/?organization=1', { token })).body!.inbox_unread_count as number;
    const before = await unread();
    await page.goto(`${service.origin}/notifications`);
    await page.getByText(`Непрочитанных: ${before}`).waitFor();
    await page.getByRole('link', { name: `Уведомления: непрочитанных сообщений ${before}` }).waitFor();
    await page.getByRole('button', { name: 'Отметить прочитанным' }).first().click();
    await page.getByText(`Непрочитанных: ${before - 1}`).waitFor();
    assert.equal(await unread(), before - 1);
    // The header re-reads its counters on the change, not only on its 15-second round (the bound leaves a busy
    // machine room while staying under one round).
    await page.getByRole('link', { name: `Уведомления: непрочитанных сообщений ${before - 1}` }).waitFor({ timeout: 10_000 });
  }));
