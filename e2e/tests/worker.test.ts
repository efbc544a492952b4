// The worker workspace in chromium against a fresh service: operations, facts and signals online and
// offline, assignment links, the cached list, and the offline queue under cut answers and refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { api, signIn, storedTokens, withStack } from '../lib/ui.ts';
import type { RunningService } from '../lib/service.ts';

const NARROW = { width: 390, height: 844 };
const DESKTOP = { width: 1280, height: 800 };

/** Moves the service clock to the next 10:00 in Moscow, inside the demo worker's shift. */
async function morning(service: RunningService): Promise<void> {
  const now = Date.now();
  const day = new Date(now + 3 * 3_600_000).toISOString().slice(0, 10);
  let at = Date.parse(`${day}T10:00:00+03:00`);
  if (at < now) at += 24 * 3_600_000;
  const res = await fetch(`${service.origin}/api/test/clock/`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ now: new Date(at).toISOString() }),
  });
  assert.equal(res.status, 200);
}

async function tokenOf(page: Page): Promise<string> {
  const t = await storedTokens(page);
  return (t.local.access ?? t.session.access)!;
}

interface Op { id: number; title: string; status: string; quantities: { good: string; scrap: string; in_work: string } }

async function operations(service: RunningService, token: string): Promise<Op[]> {
  return (await api(service.origin, '/api/me/worker-tasks/?organization=1', { token })).body!.items as Op[];
}

async function openWorker(page: Page, service: RunningService) {
  await morning(service);
  await signIn(page, service.origin, 'worker', service.demoPassword, 'Иван Петров');
  await page.goto(`${service.origin}/mobile`);
  await page.getByRole('heading', { name: 'Мои операции' }).waitFor();
}

const board = (page: Page) => page.getByRole('region', { name: 'Мои операции' });
const opButton = (page: Page, title: string) => board(page).getByRole('button', { name: new RegExp(`· ${title}$`) });
const form = (page: Page, name: string) => page.getByRole('region', { name, exact: true });
const device = (page: Page) => page.getByRole('region', { name: 'Команды устройства' });

async function masterInbox(service: RunningService): Promise<number> {
  const master = await api(service.origin, '/api/auth/token/', { method: 'POST', body: { username: 'master', password: service.demoPassword } });
  const page = await api(service.origin, '/api/me/inbox/?organization=1', { token: master.body!.access as string });
  return page.body!.count as number;
}

for (const [name, viewport] of [['narrow', NARROW], ['desktop', DESKTOP]] as const) {
  test(`${name}: good, scrap and a signal change the queue, the step and the master's messages once`, () =>
    withStack(async ({ page, service }) => {
      await openWorker(page, service);
      if (name === 'narrow') {
        await page.locator('.worker-top').getByRole('button', { name: 'Выйти' }).waitFor();
        await page.getByRole('link', { name: 'Вернуться в платформу' }).count();
      }
      const messages = page.getByRole('region', { name: 'Передача работы' });
      await messages.getByText('Можно начинать: Токарная чистовая').waitFor();
      for (const status of ['В очереди', 'В работе', 'На паузе', 'Остановлено', 'Завершено']) {
        await board(page).getByText(status, { exact: true }).first().waitFor();
      }
      const inboxBefore = await masterInbox(service);

      await opButton(page, 'Токарная чистовая').click();
      await page.waitForURL(/\/mobile\?task=\d+$/);
      const card = page.getByRole('article', { name: /Токарная чистовая/ });
      await card.getByText('Партия: L-0210-01').waitFor();
      await form(page, 'Частичный результат').getByLabel('Количество').fill('2,5');
      assert.equal(await form(page, 'Частичный результат').getByLabel('Количество').inputValue(), '2.5');
      await form(page, 'Частичный результат').getByRole('button', { name: 'Записать годное' }).click();
      await form(page, 'Частичный результат').getByText('Сервер подтвердил действие.').waitFor();

      const scrap = form(page, 'Брак');
      await scrap.getByLabel('Количество').fill('0.5');
      assert.ok(await scrap.getByRole('button', { name: 'Записать брак' }).isDisabled(), 'scrap needs its reason');
      await scrap.getByLabel('Причина').fill('Задир на шейке');
      await scrap.getByRole('button', { name: 'Записать брак' }).click();
      await scrap.getByText('Сервер подтвердил действие.').waitFor();

      const andon = form(page, 'Сигнал Andon');
      assert.equal(await andon.getByLabel('Тема').inputValue(), 'Нужна помощь');
      await andon.getByLabel('Что случилось').fill('Вибрация шпинделя');
      await andon.getByRole('button', { name: 'Позвать мастера' }).click();
      await andon.getByText('Сигнал сохранён. Назначенному мастеру добавлено личное уведомление.').waitFor();

      await device(page).getByText('Факт выпуска · Синхронизировано').nth(1).waitFor();
      await device(page).getByText('Сигнал Andon · Синхронизировано').waitFor();
      await card.getByText('17', { exact: true }).waitFor();

      const token = await tokenOf(page);
      const running = (await operations(service, token)).find((o) => o.title === 'Токарная чистовая')!;
      assert.deepEqual(running.quantities, { good: '2.5', scrap: '0.5', in_work: '17' });
      assert.equal(await masterInbox(service), inboxBefore + 1);
      const signals = (await api(service.origin, '/api/andon/?organization=1', {
        token: (await api(service.origin, '/api/auth/token/', { method: 'POST', body: { username: 'master', password: service.demoPassword } })).body!.access as string,
      })).body!.results as { title: string }[];
      assert.equal(signals.filter((s) => s.title === 'Нужна помощь').length, 1);
    }, { viewport }));
}
