import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { openDatabase } from '../../dev-service/src/db/database.ts';
import { trackingValid } from '../../ui/modules/orders/tracking.ts';
import { api, signIn, withStack } from '../lib/ui.ts';

const column = (page: Page, label: string) => page.locator('section.orders-column').filter({ has: page.getByRole('heading', { name: label, exact: true }) });
const stepRow = (page: Page, name: string) => page.locator('tr').filter({ has: page.getByRole('cell', { name, exact: true }) });

test('the master assigns, starts, records good and scrap, finishes a step, and the board moves the order', () =>
  withStack(async ({ service, page }) => {
    const origin = service.origin;
    await signIn(page, origin, 'master', service.demoPassword, 'Сергей Волков');
    await page.goto(`${origin}/floor`);
    await page.getByRole('heading', { name: 'Цеховой контур' }).waitFor();
    await column(page, 'Очередь').getByRole('article', { name: 'ЗП-2026-0142' }).waitFor();
    assert.equal(await column(page, 'В работе').getByRole('article', { name: 'ЗП-2026-0142' }).count(), 0);

    await column(page, 'Очередь').getByRole('article', { name: 'ЗП-2026-0142' }).getByRole('link', { name: 'Открыть заказ ↗' }).click();
    await page.getByRole('heading', { name: /^ЗП-2026-0142 · / }).waitFor();
    const first = stepRow(page, 'Сборка редуктора');

    // A fitter without a shift is refused with the way to the missing shift.
    await first.getByLabel('Назначение исполнителя · Сборка редуктора').selectOption({ label: 'Павлов Константин Ильич' });
    await first.getByRole('button', { name: 'Назначить' }).click();
    await first.getByText(/сотруднику не назначена смена/).waitFor();
    const shift = first.getByRole('link', { name: 'Назначить смену сотруднику' });
    assert.match((await shift.getAttribute('href'))!, /^\/settings\/people\?guide=7&returnOrg=1&employee=\d+&returnTo=%2Forders%2F\d+%3Fguide%3D13$/);

    await first.getByLabel('Назначение исполнителя · Сборка редуктора').selectOption({ label: 'Егоров Михаил Степанович' });
    await first.getByRole('button', { name: 'Назначить' }).click();
    await first.getByText('Исполнитель назначен, смена и допуски проверены').waitFor();

    await first.getByRole('button', { name: 'Старт' }).click();
    await first.getByText('Обновлено').waitFor();
    await first.getByRole('cell', { name: 'В работе', exact: true }).waitFor();

    // Good and scrap of the running step, each applied once.
    const facts = page.getByRole('region', { name: 'Количественный факт · Сборка редуктора' });
    await facts.getByLabel('Количество').fill('6');
    await facts.getByRole('button', { name: 'Годное' }).click();
    await facts.getByText('Количественный факт записан').waitFor();
    await facts.getByLabel('Количество').fill('1');
    await facts.getByRole('button', { name: 'Брак' }).click();
    await facts.getByText('Вход 10 · разрешено pull 0 · годное 6 · брак 1 · в работе 3 · доступно к передаче 6').waitFor();
    await facts.getByLabel('Количество').fill('3.5');
    await facts.getByRole('button', { name: 'Брак' }).click();
    await facts.getByRole('alert').filter({ hasText: 'Количество больше, чем в работе на шаге: 3.' }).waitFor();

    await first.getByRole('button', { name: 'Готово' }).click();
    await first.getByText('Шаг закрыт, НЗП зафиксирован').waitFor();
    await first.getByRole('cell', { name: 'Готово', exact: true }).waitFor();

    const second = stepRow(page, 'Обкатка и испытание');
    await second.getByRole('button', { name: 'Старт' }).click();
    await second.getByRole('cell', { name: 'В работе', exact: true }).waitFor();

    await page.goto(`${origin}/floor`);
    await column(page, 'В работе').getByRole('article', { name: 'ЗП-2026-0142' }).waitFor();
    assert.equal(await column(page, 'Очередь').getByRole('article', { name: 'ЗП-2026-0142' }).count(), 0);

    // The service holds what the card showed.
    const token = (await api(origin, '/api/auth/token/', { body: { username: 'master', password: service.demoPassword } })).body!.access as string;
    const board = (await api(origin, '/api/orders/kanban/?organization=1', { token })).body as Record<string, { number: string }[]>;
    const moved = board.in_progress!.find((o) => o.number === 'ЗП-2026-0142') as { id: number; number: string } | undefined;
    assert.ok(moved);
    // The tracking document of the worked order satisfies the card's contract, facts included.
    const doc = (await api(origin, `/api/orders/${moved.id}/tracking/?organization=1`, { token })).body as { route: { recorded_quantities: Record<string, string> }[] };
    assert.ok(trackingValid(doc, moved.id, 1, null));
    assert.deepEqual([doc.route[0]!.recorded_quantities.good, doc.route[0]!.recorded_quantities.scrap], ['6', '1']);
  }));

test('the board keeps earlier orders on a failed read, goes quiet offline, and lists orders of one status', () =>
  withStack(async ({ service, page }) => {
    const origin = service.origin;
    await signIn(page, origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await page.goto(`${origin}/floor`);
    await column(page, 'Очередь').getByRole('article', { name: 'ЗП-2026-0142' }).waitFor();
    await page.getByRole('heading', { name: 'Состояние операций' }).waitFor();

    await service.addFault({ kind: 'status', path: '/api/orders/kanban/', status: 500, times: 1 });
    await page.getByRole('button', { name: 'Обновить' }).click();
    await page.getByRole('alert').filter({ hasText: / Показаны ранее загруженные заказы; они могли устареть\.$/ }).waitFor();
    assert.equal(await column(page, 'Очередь').getByRole('article', { name: 'ЗП-2026-0142' }).count(), 1);

    await page.context().setOffline(true);
    await page.getByText('Нет соединения. Новое чтение недоступно.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Обновить' }).isDisabled(), true);
    await page.context().setOffline(false);

    // Orders filtered by their own status.
    await page.goto(`${origin}/floor?order_status=done`);
    await page.getByRole('heading', { name: 'Заказы · завершены' }).waitFor();
    await page.getByRole('link', { name: /^ЗП-2026-0138 · / }).waitFor();
    assert.equal(await page.getByRole('link', { name: /^ЗП-2026-0142 · / }).count(), 0);

  }));

test('a plant planner on the floor sees only the orders of its plant', () =>
  withStack(async ({ service, page }) => {
    const db = openDatabase(service.dbPath);
    try {
      db.prepare(`UPDATE memberships SET capabilities = '["tasks","chat","floor"]'
        WHERE user_id = (SELECT id FROM users WHERE username = 'site-planner')`).run();
    } finally {
      db.close();
    }
    const origin = service.origin;
    await signIn(page, origin, 'site-planner', service.demoPassword, 'Марина Белова');
    await page.goto(`${origin}/site-orders?site=1`);
    const running = column(page, 'В работе').getByRole('article', { name: 'ЗП-2026-0141' });
    await running.waitFor();
    assert.equal(await page.getByRole('article', { name: 'ЗП-2026-0144' }).count(), 0);
    await running.getByRole('link', { name: 'Открыть заказ ↗' }).click();
    await page.waitForURL((url) => url.pathname === '/site-orders' && url.searchParams.get('order') !== null);
    await page.getByRole('heading', { name: /^ЗП-2026-0141 · / }).waitFor();
    // Not a manager here: no assignment, the step commands stay.
    assert.equal(await page.getByLabel(/^Назначение исполнителя/).count(), 0);
    await page.getByRole('button', { name: 'Готово' }).waitFor();

    // Another plant is refused by the page before anything is read.
    await page.goto(`${origin}/site-orders?site=2`);
    await page.getByText('Выберите доступный завод. Область данных не подтверждена.').waitFor();
  }));

test('the tracking centre finds an order and shows its checked tracking card', () =>
  withStack(async ({ service, page }) => {
    const origin = service.origin;
    await signIn(page, origin, 'planner', service.demoPassword, 'Андрей Козлов');
    await page.goto(`${origin}/current-orders`);
    await page.getByRole('heading', { name: 'Все заказы' }).waitFor();
    await page.getByLabel('Номер или изделие').fill('0141');
    await page.getByText(' · найдено 1').waitFor();
    await page.getByRole('link', { name: /^ЗП-2026-0141 · / }).click();
    const card = page.getByRole('article', { name: /^ЗП-2026-0141 · / });
    await card.getByRole('heading', { name: 'Операции корневого изделия' }).waitFor();
    await card.getByText(/^Вход маршрута 24 · .* · Передано по маршруту 24 · /).first().waitFor();
    await card.getByText(/^Прочитано .* · часовой пояс .+\. Снимок на момент чтения, без автоматического обновления\.$/).waitFor();

    await page.getByLabel('Номер или изделие').fill('нет такого');
    await page.getByText('По этому запросу заказов нет. Попробуйте другой номер или название.').waitFor();

    await page.goto(`${origin}/current-orders?order=999999`);
    await page.getByText('Указанный заказ недоступен в текущем списке.').waitFor();
  }));
