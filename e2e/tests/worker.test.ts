// The worker workspace in chromium against a fresh service: operations, facts and signals online and
// offline, assignment links, the cached list, and the offline queue under cut answers and refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { api, signIn, signOut, storedTokens, withStack } from '../lib/ui.ts';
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

test('assignment links open as they say', () =>
  withStack(async ({ page, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    const own = (await operations(service, token)).find((o) => o.title === 'Шлифование шеек')!;
    const cases: [string, RegExp | string][] = [
      ['?task=12&workspace=master', 'Ссылка назначения имеет неверный формат. Она не открывает произвольную операцию.'],
      ['?task_kind=additional', 'Ссылка назначения имеет неверный формат. Она не открывает произвольную операцию.'],
      ['?task=007', 'Ссылка назначения имеет неверный формат. Она не открывает произвольную операцию.'],
      ['?task=12&task=13', 'В ссылке указаны разные назначения. Сначала откройте рабочее место без ссылки на следующее задание.'],
      ['?workspace=master', 'Рабочее место мастера недоступно в текущей области.'],
      ['?site=2', 'Рабочее место выбранного завода недоступно.'],
      ['?task=999999', 'Допуск к назначению не подтверждён. Обновите ссылку или данные.'],
    ];
    for (const [query, text] of cases) {
      await page.goto(`${service.origin}/mobile${query}`);
      await page.getByText(text).waitFor();
      assert.equal(await page.getByRole('article').count(), 0, query);
    }
    await page.getByRole('button', { name: 'Открыть рабочее место без ссылки на назначение' }).click();
    await page.getByRole('heading', { name: 'Мои операции' }).waitFor();

    await page.goto(`${service.origin}/mobile?task=${own.id}`);
    await page.getByRole('article', { name: /Шлифование шеек/ }).getByText('Шероховатость Ra 0,8.').waitFor();
    // Forms of an operation waiting in the queue stay closed.
    assert.ok(await form(page, 'Частичный результат').getByLabel('Количество').isDisabled());
    await page.getByRole('button', { name: 'Закрыть карточку' }).click();
    await page.waitForURL((u) => u.search === '');
  }, { viewport: NARROW }));

test('a cached list is shown with its time when the list fails, but not once it is 8 h 1 min old or after a 403', () =>
  withStack(async ({ page, service }) => {
    await openWorker(page, service);
    await opButton(page, 'Шлифование шеек').waitFor();
    const age = async (minutes: number) => page.evaluate((m) => {
      const key = Object.keys(localStorage).find((k) => k.startsWith('qor-worker-mobile:'))!;
      const value = JSON.parse(localStorage.getItem(key)!);
      value.saved_at = new Date(Date.now() - m * 60_000).toISOString();
      localStorage.setItem(key, JSON.stringify(value));
    }, minutes);

    await service.addFault({ kind: 'status', status: 503, path: '/api/me/worker-tasks/', method: 'GET', times: -1 });
    await age(7 * 60);
    await page.reload();
    await page.getByText(/^Показаны сохранённые задания от .*Документы требуют связи; команды будут помечены «ожидает»\.$/).waitFor();
    await opButton(page, 'Шлифование шеек').waitFor();

    await age(8 * 60 + 1);
    await page.reload();
    await page.getByRole('heading', { name: 'Мои операции' }).waitFor();
    await board(page).getByRole('alert').first().waitFor();
    assert.equal(await opButton(page, 'Шлифование шеек').count(), 0);
    assert.equal(await page.getByText(/^Показаны сохранённые задания/).count(), 0);

    await service.clearFaults();
    await service.addFault({ kind: 'status', status: 403, path: '/api/me/worker-tasks/', method: 'GET', times: -1 });
    await age(10);
    await page.reload();
    await board(page).getByRole('alert').first().waitFor();
    assert.equal(await opButton(page, 'Шлифование шеек').count(), 0);
  }, { viewport: NARROW }));

test('offline, facts and the offline start survive a reload and are applied once back online', () =>
  withStack(async ({ page, browser, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    await opButton(page, 'Шлифование шеек').waitFor();
    await browser.context.setOffline(true);
    await page.getByText('Автономный режим').waitFor();

    await board(page).getByRole('button', { name: 'Сохранить прежнюю команду начала без связи' }).click();
    await board(page).getByText('Команда сохранена на устройстве: ожидает отправки.').waitFor();
    assert.equal(await board(page).getByRole('button', { name: 'Сохранить прежнюю команду начала без связи' }).count(), 0);

    // Offline the cached row opens directly.
    await opButton(page, 'Токарная чистовая').click();
    const scrap = form(page, 'Брак');
    await scrap.getByLabel('Количество').fill('1');
    assert.ok(await scrap.getByRole('button', { name: 'Записать брак' }).isDisabled());
    await scrap.getByLabel('Причина').fill('Раковина');
    await scrap.getByRole('button', { name: 'Записать брак' }).click();
    await scrap.getByText('Команда сохранена на устройстве: ожидает отправки.').waitFor();
    await page.getByText('Автономный режим · к отправке 2').waitFor();
    await page.locator('.worker-top').getByRole('button', { name: 'Выйти · 2' }).waitFor();

    await browser.context.setOffline(false);
    await page.reload();
    await page.getByText('Сервер доступен').waitFor();
    await device(page).getByText('Начало операции · Синхронизировано').waitFor();
    await device(page).getByText('Факт выпуска · Синхронизировано').waitFor();
    await page.reload();
    await device(page).getByText('Начало операции · Синхронизировано').waitFor();
    const ops = await operations(service, token);
    assert.equal(ops.find((o) => o.title === 'Шлифование шеек')!.status, 'in_progress');
    assert.equal(ops.find((o) => o.title === 'Токарная чистовая')!.quantities.scrap, '1');
  }, { viewport: NARROW }));

/** Statuses of every sync answer the page received, in order. */
function syncAnswers(page: Page): { statuses: string[][] } {
  const seen = { statuses: [] as string[][] };
  page.on('response', async (res) => {
    if (!res.url().includes('/api/offline-actions/sync/')) return;
    try {
      const body = (await res.json()) as { results: { status: string }[] };
      seen.statuses.push(body.results.map((r) => r.status));
    } catch {
      seen.statuses.push(['(no answer)']);
    }
  });
  return seen;
}

async function queueGood(page: Page, qty: string) {
  const good = form(page, 'Частичный результат');
  await good.getByLabel('Количество').fill(qty);
  await good.getByRole('button', { name: 'Записать годное' }).click();
  await good.getByText('Команда сохранена на устройстве: ожидает отправки.').waitFor();
}

test('actions whose sync answer is cut after commit end already applied, each quantity changed once', () =>
  withStack(async ({ page, browser, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    const answers = syncAnswers(page);
    await opButton(page, 'Токарная чистовая').click();
    await page.getByRole('article', { name: /Токарная чистовая/ }).waitFor();
    await browser.context.setOffline(true);
    const N = 3;
    for (let i = 0; i < N; i++) await queueGood(page, '1');
    await page.getByText(`Автономный режим · к отправке ${N}`).waitFor();

    await service.addFault({ kind: 'cut', path: '/api/offline-actions/sync/', method: 'POST', times: 1 });
    await browser.context.setOffline(false);
    await device(page).getByText('Факт выпуска · Ошибка').nth(N - 1).waitFor();
    await device(page).getByRole('button', { name: 'Синхронизировать' }).click();
    await device(page).getByText('Очередь сверена с сервером.').waitFor();
    await device(page).getByText('Факт выпуска · Синхронизировано').nth(N - 1).waitFor();
    assert.deepEqual(answers.statuses.at(-1), Array(N).fill('already_applied'));
    const running = (await operations(service, token)).find((o) => o.title === 'Токарная чистовая')!;
    assert.equal(running.quantities.good, String(N));
  }, { viewport: NARROW }));

test('a refused second action leaves the first synced and sends no later work event', () =>
  withStack(async ({ page, browser, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    const events: string[] = [];
    page.on('request', (r) => r.url().includes('/work-events/') && events.push(r.url()));
    await opButton(page, 'Токарная чистовая').click();
    await page.getByRole('article', { name: /Токарная чистовая/ }).waitFor();
    await browser.context.setOffline(true);
    await queueGood(page, '1');
    const scrap = form(page, 'Брак');
    await scrap.getByLabel('Количество').fill('1000');
    await scrap.getByLabel('Причина').fill('Задир');
    await scrap.getByRole('button', { name: 'Записать брак' }).click();
    await scrap.getByText('Команда сохранена на устройстве: ожидает отправки.').waitFor();
    await page.getByRole('button', { name: 'Закрыть карточку' }).click();
    await board(page).getByRole('tab', { name: 'Мой рабочий план' }).click();
    const plan = page.getByRole('region', { name: 'Мой рабочий план' });
    await plan.getByRole('listitem', { name: /Шлифование шеек/ }).getByRole('button', { name: 'Начать' }).click();
    await plan.getByText('Команда сохранена на устройстве: ожидает отправки.').waitFor();

    await browser.context.setOffline(false);
    await device(page).getByText(/Количество больше, чем в работе на шаге/).waitFor();
    await device(page).getByText('Факт выпуска · Синхронизировано').waitFor();
    await device(page).getByText('Факт выпуска · Ошибка').waitFor();
    await device(page).getByText('Событие рабочего календаря · Ожидает').waitFor();
    await device(page).getByRole('button', { name: 'Синхронизировать' }).click();
    await device(page).getByText('Очередь сверена с сервером.').waitFor();
    assert.deepEqual(events, []);
    const ops = await operations(service, token);
    assert.equal(ops.find((o) => o.title === 'Токарная чистовая')!.quantities.good, '1');
    assert.equal(ops.find((o) => o.title === 'Шлифование шеек')!.status, 'queue');
  }, { viewport: NARROW }));

test('a work event refused with 422 stays retry_blocked and is not sent again', () =>
  withStack(async ({ page, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    const step = (await operations(service, token)).find((o) => o.title === 'Шлифование шеек')!;
    const path = `/api/order-steps/${step.id}/work-events/`;
    await service.addFault({ kind: 'status', status: 422, path, method: 'POST', times: -1 });
    await board(page).getByRole('tab', { name: 'Мой рабочий план' }).click();
    const plan = page.getByRole('region', { name: 'Мой рабочий план' });
    await plan.getByRole('listitem', { name: /Шлифование шеек/ }).getByRole('button', { name: 'Начать' }).click();
    await device(page).getByText('Событие рабочего календаря · Ошибка').waitFor();
    const stored = await page.evaluate(() => {
      const key = Object.keys(localStorage).find((k) => k.startsWith('qor_offline_queue:'))!;
      return JSON.parse(localStorage.getItem(key)!) as { retry_blocked?: boolean; http_status?: number }[];
    });
    assert.equal(stored[0]!.retry_blocked, true);
    assert.equal(stored[0]!.http_status, 422);
    await device(page).getByRole('button', { name: 'Синхронизировать' }).click();
    await device(page).getByText('Очередь сверена с сервером.').waitFor();
    await page.reload();
    await page.getByRole('heading', { name: 'Мои операции' }).waitFor();
    const rules = (await (await fetch(`${service.origin}/api/test/faults/`)).json()) as { rules: { path: string; hits: number }[] };
    assert.equal(rules.rules.find((r) => r.path === path)!.hits, 1);
    assert.equal((await operations(service, token)).find((o) => o.title === 'Шлифование шеек')!.status, 'queue');
  }, { viewport: NARROW }));

test('two tabs never sync one queue twice', () =>
  withStack(async ({ page, browser, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    const second = await browser.context.newPage();
    await second.goto(`${service.origin}/mobile`);
    await second.getByRole('heading', { name: 'Мои операции' }).waitFor();
    const sent: string[] = [];
    // Requests that reached the service: an attempt refused by the offline browser never left it.
    for (const p of [page, second]) p.on('requestfinished', (r) => r.url().includes('/api/offline-actions/sync/') && sent.push(r.postData() ?? ''));
    await opButton(page, 'Токарная чистовая').click();
    await page.getByRole('article', { name: /Токарная чистовая/ }).waitFor();
    await browser.context.setOffline(true);
    for (let i = 0; i < 4; i++) await queueGood(page, '0.5');
    await second.getByText('Автономный режим · к отправке 4').waitFor();
    await browser.context.setOffline(false);
    await device(page).getByText('Факт выпуска · Синхронизировано').nth(3).waitFor();
    await device(second).getByText('Факт выпуска · Синхронизировано').nth(3).waitFor();
    // The open card follows the synced facts without a reload.
    await page.getByRole('article', { name: /Токарная чистовая/ }).locator('.worker-metrics > div', { hasText: 'Годное' }).getByText('2', { exact: true }).waitFor();
    await page.waitForTimeout(500);
    const keys = sent.flatMap((body) => (JSON.parse(body) as { actions: { client_id: string }[] }).actions.map((a) => a.client_id));
    assert.equal(keys.length, 4, 'each action went out once');
    assert.equal(new Set(keys).size, 4);
    assert.equal((await operations(service, token)).find((o) => o.title === 'Токарная чистовая')!.quantities.good, '2');
  }, { viewport: NARROW }));

test('a fact of the order card whose answer is cut after commit is queued with its key and applied once', () =>
  withStack(async ({ page, service }) => {
    await morning(service);
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    const token = await tokenOf(page);
    const board = (await api(service.origin, '/api/orders/kanban/?organization=1', { token })).body!;
    const order = (board.in_progress as { id: number; number: string }[]).find((o) => o.number === 'ЗП-2026-0141')!;
    const card = async () => (await api(service.origin, `/api/orders/${order.id}/?organization=1&site=1`, { token })).body!.steps as
      { id: number; name: string; status: string; quantities: { good: string } }[];
    const running = (await card()).find((s) => s.status === 'in_progress')!;
    const answers = syncAnswers(page);

    await page.goto(`${service.origin}/orders/${order.id}`);
    const facts = page.getByRole('region', { name: `Количественный факт · ${running.name}` });
    await service.addFault({ kind: 'cut', path: `/api/order-steps/${running.id}/quantity/`, method: 'POST', times: 1 });
    await facts.getByLabel('Количество').fill('2');
    await facts.getByRole('button', { name: 'Годное' }).click();
    await facts.getByText('Нет связи. Количественный факт сохранён на устройстве с тем же ключом повтора.').waitFor();

    // The master's workspace sends what waits on the device.
    await page.goto(`${service.origin}/mobile`);
    await page.getByRole('heading', { name: 'Рабочее место мастера' }).waitFor();
    await page.waitForFunction(() => {
      const key = Object.keys(localStorage).find((k) => k.startsWith('qor_offline_queue:'));
      return key !== undefined && (JSON.parse(localStorage.getItem(key)!) as { status: string }[]).every((a) => a.status === 'synced');
    });
    assert.deepEqual(answers.statuses.at(-1), ['already_applied']);
    assert.equal((await card()).find((s) => s.id === running.id)!.quantities.good, '2');
  }, { viewport: DESKTOP }));

test('a link that several workspaces may open asks which one first', () =>
  withStack(async ({ page, service }) => {
    await morning(service);
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    const workerToken = (await api(service.origin, '/api/auth/token/', { method: 'POST', body: { username: 'worker', password: service.demoPassword } })).body!.access as string;
    const step = (await operations(service, workerToken)).find((o) => o.title === 'Шлифование шеек')!;
    await page.goto(`${service.origin}/mobile?task=${step.id}`);
    const question = page.getByRole('region', { name: 'Как открыть следующее назначение' });
    await question.getByText('Сервер подтвердил несколько доступных способов. Выберите нужное рабочее место.').waitFor();
    await question.getByRole('button', { name: 'Рабочее место мастера' }).waitFor();
    await question.getByRole('button', { name: 'Контроль качества' }).click();
    await page.getByRole('tab', { name: 'Контроль качества', selected: true }).waitFor();
    await page.getByRole('tab', { name: 'Склад и приёмка' }).waitFor();
  }, { viewport: DESKTOP }));

test('switching operations and following a new link wait while input is pending', () =>
  withStack(async ({ page, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    const other = (await operations(service, token)).find((o) => o.title === 'Шлифование шеек')!;
    await opButton(page, 'Токарная чистовая').click();
    await form(page, 'Брак').getByLabel('Причина').fill('Задир');
    // The app follows links inside the page (history), as a notification link would.
    await page.evaluate((id) => {
      window.history.pushState({}, '', `/mobile?task=${id}`);
      window.dispatchEvent(new PopStateEvent('popstate'));
    }, other.id);
    await page.getByText('Сначала завершите текущую запись или сохраните/отмените текущий ввод. Назначение в ссылке сохранено.').waitFor();
    await page.getByRole('article', { name: /Токарная чистовая/ }).waitFor();
    page.once('dialog', (d) => void d.dismiss());
    await page.getByRole('button', { name: 'Закрыть карточку' }).click();
    await page.getByRole('article', { name: /Токарная чистовая/ }).waitFor();
    await form(page, 'Брак').getByLabel('Причина').fill('');
    await page.getByRole('article', { name: /Шлифование шеек/ }).waitFor();
  }, { viewport: NARROW }));

test('an additional-task link opens that one task in its own workspace; another person\'s task is refused', () =>
  withStack(async ({ page, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    const tasks = (await api(service.origin, '/api/me/additional-tasks/?organization=1', { token })).body!.items as { id: number; title: string }[];
    assert.ok(tasks.length > 1);
    const [task] = tasks;

    await page.goto(`${service.origin}/mobile?task=${task!.id}&task_kind=additional`);
    const linked = page.getByRole('region', { name: `Дополнительное поручение №${task!.id}` });
    await linked.getByTestId(`additional-task-${task!.id}`).getByText(task!.title).waitFor();
    assert.equal(await page.locator('[data-testid^="additional-task-"]').count(), 1, 'only the linked task is shown');
    await page.getByRole('tab', { name: 'Дополнительные поручения', selected: true }).waitFor();
    await page.locator('.worker-top').getByRole('button', { name: 'Выйти' }).waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Мои операции' }).count(), 0);
    // Opening a linked task is no choice of the user's: the preferred workspace stays unwritten.
    const preference = () => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('qor-mobile-mode:')).map((k) => localStorage.getItem(k)));
    assert.deepEqual(await preference(), []);
    await page.getByRole('tab', { name: 'Мои операции' }).click();
    await page.getByRole('heading', { name: 'Мои операции' }).waitFor();
    assert.deepEqual(await preference(), ['worker']);

    // The master, at a desk, follows the worker's link: the service does not confirm it and no task is read.
    await signOut(page);
    await page.setViewportSize(DESKTOP);
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    const taskReads: string[] = [];
    page.on('request', (r) => r.url().includes('/api/me/additional-tasks/') && taskReads.push(r.url()));
    await page.goto(`${service.origin}/mobile?task=${task!.id}&task_kind=additional`);
    await page.getByText('Допуск к назначению не подтверждён. Обновите ссылку или данные.').waitFor();
    assert.equal(await page.getByText(task!.title).count(), 0);
    assert.deepEqual(taskReads, []);
  }, { viewport: NARROW }));

test('handover messages are read again after 45 s while visible, on focus and on becoming visible', () =>
  withStack(async ({ page, service }) => {
    await morning(service);
    await signIn(page, service.origin, 'worker', service.demoPassword, 'Иван Петров');
    await page.clock.install();
    const path = '/api/me/handover-notifications/';
    let reads = 0;
    page.on('request', (r) => r.url().includes(path) && (reads += 1));
    await service.addFault({ kind: 'status', status: 503, path, method: 'GET', times: -1 });
    await page.goto(`${service.origin}/mobile`);
    const messages = page.getByRole('region', { name: 'Передача работы' });
    const handed = messages.getByText('Можно начинать: Токарная чистовая');
    await messages.getByRole('alert').waitFor();
    await service.clearFaults();
    await page.waitForTimeout(300);

    const before = reads;
    await page.clock.fastForward(44_000);
    await page.waitForTimeout(300);
    assert.equal(reads, before, 'no read before 45 s');
    assert.equal(await handed.count(), 0);
    await page.clock.fastForward(1_000);
    await handed.waitFor();
    assert.equal(await messages.getByRole('alert').count(), 0);

    await service.addFault({ kind: 'status', status: 503, path, method: 'GET', times: -1 });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await messages.getByRole('alert').waitFor();
    await service.clearFaults();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await messages.getByRole('alert').waitFor({ state: 'detached' });
    await handed.waitFor();

    // A hidden page skips its rounds; becoming visible reads at once.
    const visibility = (state: string) => page.evaluate((s) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, value: s });
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);
    await visibility('hidden');
    await page.waitForTimeout(300);
    const hidden = reads;
    await page.clock.fastForward(45_000);
    await page.waitForTimeout(300);
    assert.equal(reads, hidden, 'no read while hidden');
    await Promise.all([page.waitForResponse((r) => r.url().includes(path)), visibility('visible')]);
  }, { viewport: NARROW }));

test('the card names its machine, standard and documents once', () =>
  withStack(async ({ page, service }) => {
    await openWorker(page, service);
    const token = await tokenOf(page);
    const op = (await operations(service, token)).find((o) => o.title === 'Токарная чистовая')!;
    const detail = (await api(service.origin, `/api/me/worker-tasks/${op.id}/?organization=1`, { token })).body as { equipment: { code: string; name: string } };

    await opButton(page, 'Токарная чистовая').click();
    const card = page.getByRole('article', { name: /Токарная чистовая/ });
    await card.getByTestId('step-extras').getByRole('region', { name: 'Станок операции' }).waitFor();
    await card.getByRole('region', { name: 'Назначенный станок' }).getByText(`${detail.equipment.code} · ${detail.equipment.name}`).waitFor();
    // The machine is named by its card only; the meter block stands in the board's header, outside the card.
    assert.equal(await card.getByText(`${detail.equipment.code} · ${detail.equipment.name}`).count(), 1);
    assert.equal(await card.getByRole('region', { name: 'Показания моих станков' }).count(), 0);
    await page.getByRole('region', { name: 'Показания моих станков' }).waitFor();
    assert.equal(await card.getByText('Станок для этой операции не назначен.').count(), 0);
    assert.equal(await card.getByText(/^Стандарт СТР-012 · версия 3$/).count(), 1);
    assert.equal(await card.getByText('Токарная обработка валов на станках с ЧПУ').count(), 1);
    const docs = card.getByRole('region', { name: 'Чертежи и документы' });
    assert.equal(await docs.count(), 1);
    await docs.getByTestId('document-engineering-6').getByRole('button', { name: 'Просмотр' }).waitFor();
    await docs.getByTestId('document-engineering-1').getByRole('button', { name: 'Скачать' }).waitFor();
  }, { viewport: NARROW }));
