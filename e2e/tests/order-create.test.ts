import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Locator, Page } from 'playwright-core';
import { openDatabase } from '../../dev-service/src/db/database.ts';
import { api, signIn, signOut, withStack } from '../lib/ui.ts';

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Создать заказ' });
const line = (page: Page, n: number) => dialog(page).getByRole('group', { name: `Изделие ${n}` });
const cardSelect = (l: Locator) => l.getByLabel('Опубликованная техкарта');
const INVALID = 'Укажите название, срок, количество и опубликованный маршрут изделия выбранного завода.';

function sql<T>(dbPath: string, run: (db: ReturnType<typeof openDatabase>) => T): T {
  const db = openDatabase(dbPath);
  try {
    return run(db);
  } finally {
    db.close();
  }
}

test('three lines whose second is refused: 1/3 confirmed, the dialog locked and nothing sent again', () =>
  withStack(async ({ service, page }) => {
    const origin = service.origin;
    const id = (code: string) => sql(service.dbPath, (db) => (db.prepare('SELECT id FROM items WHERE organization_id = 1 AND code = ?').get(code) as { id: number }).id);
    const card = (code: string) => sql(service.dbPath, (db) => (db.prepare('SELECT id FROM tech_cards WHERE code = ? ORDER BY version DESC').get(code) as { id: number }).id);
    const wheel = id('KPM.125.02.003');
    const cover = id('KPM.125.03.001');
    await signIn(page, origin, 'planner', service.demoPassword, 'Андрей Козлов');

    // The plan page opens the dialog for the product and card of its address.
    await page.goto(`${origin}/planning?product=${wheel}&card=${card('ТК-125-02-003')}`);
    await line(page, 1).waitFor();
    await dialog(page).getByText('Читаем изделия и техкарты…').waitFor({ state: 'detached' });
    assert.equal(await line(page, 1).getByLabel('Изделие').inputValue(), String(wheel));
    assert.equal(await cardSelect(line(page, 1)).inputValue(), String(card('ТК-125-02-003')));

    // Two published codes of the shaft: no card is taken for the planner.
    await dialog(page).getByRole('button', { name: 'Добавить изделие' }).click();
    await line(page, 2).getByLabel('Изделие').selectOption(String(id('KPM.125.02.002')));
    assert.equal(await cardSelect(line(page, 2)).inputValue(), '');
    // A reducer with its card only under review: the way to its card instead of a choice.
    await line(page, 2).getByLabel('Изделие').selectOption(String(id('RC-125')));
    await line(page, 2).getByText('Изделие сохранено. Для производственного заказа нужен опубликованный маршрут.').waitFor();
    const review = line(page, 2).getByRole('link', { name: 'ТК-125-00-000 · версия 1 · На согласовании: открыть' });
    assert.equal(await review.getAttribute('href'), `/tech-cards?card=${card('ТК-125-00-000')}&from=onboarding`);
    assert.equal(await review.getAttribute('target'), '_blank');
    await line(page, 2).getByLabel('Изделие').selectOption(String(cover));
    assert.equal(await cardSelect(line(page, 2)).inputValue(), String(card('ТК-125-03-001')));
    await dialog(page).getByRole('button', { name: 'Добавить изделие' }).click();
    await line(page, 3).getByLabel('Изделие').selectOption(String(wheel));
    await line(page, 3).getByLabel('Количество').fill('2.5');

    const posts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/orders/') posts.push(r.postData() ?? '');
    });
    // Without a name and a plant nothing is sent.
    await dialog(page).getByRole('button', { name: 'Создать строки заказа' }).click();
    await dialog(page).getByRole('alert').filter({ hasText: INVALID }).waitFor();
    assert.equal(posts.length, 0);

    await dialog(page).getByLabel('Название группы / заказчик').fill('Комплект на склад');
    await dialog(page).getByLabel('Желаемый срок готовности').fill('2027-03-01');
    await dialog(page).getByLabel('Завод').selectOption('1');
    // The cover's card is withdrawn while the dialog is open: its line is refused by the service.
    sql(service.dbPath, (db) => db.prepare("UPDATE tech_cards SET status = 'archived' WHERE code = 'ТК-125-03-001'").run());
    await dialog(page).getByRole('button', { name: 'Создать строки заказа' }).click();
    const failure = dialog(page).getByRole('alert').filter({ hasText: 'Подтверждено строк' });
    await failure.waitFor();
    assert.match(await failure.innerText(), new RegExp('^Для заказа нужен опубликованный маршрут\\. Подтверждено строк: 1/3\\. Проверьте заказы с префиксом '
      + 'ПЛ-[0-9a-f]{8} в составе плана\\. Повторная отправка отключена, чтобы не создать дубликаты\\.$'));
    assert.equal(await dialog(page).getByRole('button', { name: 'Создать строки заказа' }).isDisabled(), true);
    // Escape does not close it; the lines stay on screen.
    await page.keyboard.press('Escape');
    assert.equal(await dialog(page).isVisible(), true);
    assert.equal(posts.length, 2);

    const created = sql(service.dbPath, (db) => db.prepare("SELECT number, customer, notes, site_id, quantity FROM production_orders WHERE number LIKE 'ПЛ-%-%' AND customer = 'Комплект на склад'").all()) as
      { number: string; customer: string; notes: string; site_id: number; quantity: string }[];
    assert.equal(created.length, 1);
    assert.match(created[0]!.number, /^ПЛ-[0-9a-f]{8}-1$/);
    const marker = JSON.parse(created[0]!.notes.split('\n')[1]!) as Record<string, unknown>;
    assert.deepEqual({ ...marker, id: undefined }, { id: undefined, title: 'Комплект на склад', line: 1, total: 3, source: 'planning-page' });
    assert.equal(created[0]!.number.slice(3, 11), String(marker.id).slice(0, 8));
    // The second line's body asked for the cover; the third was never sent.
    assert.equal((JSON.parse(posts[1]!) as { product: number; number: string }).product, cover);
    assert.match((JSON.parse(posts[1]!) as { number: string }).number, /-2$/);
  }));

test('a plant planner creates a line of its own plant from the plant orders; the board shows it', () =>
  withStack(async ({ service, page }) => {
    sql(service.dbPath, (db) => db.prepare(`UPDATE memberships SET capabilities = '["tasks","chat","floor"]'
      WHERE user_id = (SELECT id FROM users WHERE username = 'site-planner')`).run());
    const origin = service.origin;
    await signIn(page, origin, 'site-planner', service.demoPassword, 'Марина Белова');
    await page.goto(`${origin}/site-orders?site=1`);
    await page.getByRole('button', { name: 'Создать заказ' }).click();
    const product = line(page, 1).getByLabel('Изделие');
    await product.locator('option', { hasText: 'RC-160' }).waitFor({ state: 'attached' });
    // Only this plant's products: the frame of the second plant is not offered, nor a plant select.
    assert.equal(await product.locator('option', { hasText: 'RM-01' }).count(), 0);
    assert.equal(await dialog(page).getByLabel('Завод').count(), 0);
    await product.selectOption({ label: 'RC-160 · Редуктор цилиндрический РЦ-160' });
    assert.notEqual(await cardSelect(line(page, 1)).inputValue(), '');
    await line(page, 1).getByLabel('Количество').fill('3.50');
    await dialog(page).getByLabel('Название группы / заказчик').fill('ООО Привод');
    // Typed lines are guarded: leaving the page asks first, and staying keeps the dialog as it was.
    const asked = new Promise<string>((resolve) => page.once('dialog', (d) => { resolve(d.type()); void d.dismiss(); }));
    await page.goBack({ timeout: 3000 }).catch(() => undefined);
    assert.equal(await asked, 'beforeunload');
    assert.equal(new URL(page.url()).pathname, '/site-orders');
    assert.equal(await dialog(page).getByLabel('Название группы / заказчик').inputValue(), 'ООО Привод');
    await dialog(page).getByLabel('Желаемый срок готовности').fill('2027-04-15');
    await dialog(page).getByRole('button', { name: 'Создать строки заказа' }).click();
    await page.getByRole('status').filter({ hasText: 'Создано строк заказов: 1.' }).waitFor();
    assert.equal(await dialog(page).count(), 0);

    const made = sql(service.dbPath, (db) => db.prepare("SELECT number, site_id, quantity FROM production_orders WHERE customer = 'ООО Привод'").all()) as
      { number: string; site_id: number; quantity: string }[];
    assert.equal(made.length, 1);
    // Kept as written; the fresh read compared it without the trailing zero.
    assert.deepEqual([made[0]!.site_id, made[0]!.quantity], [1, '3.50']);
    const queue = page.locator('section.orders-column').filter({ has: page.getByRole('heading', { name: 'Очередь', exact: true }) });
    await queue.getByRole('article', { name: made[0]!.number }).waitFor();
  }));

test('a worker gets no assignment; an inspector sees the gates of the running step; legacy and component orders', () =>
  withStack(async ({ service, page }) => {
    const origin = service.origin;
    const running = sql(service.dbPath, (db) => (db.prepare("SELECT id FROM production_orders WHERE number = 'ЗП-2026-0141'").get() as { id: number }).id);
    await signIn(page, origin, 'worker', service.demoPassword, 'Иван Петров');
    // The plant orders are no page of the worker's: the card with its assignment is not offered at all.
    await page.goto(`${origin}/site-orders?site=1&order=${running}`);
    await page.waitForURL((url) => url.pathname !== '/site-orders');
    assert.equal(await page.getByLabel(/^Назначение исполнителя/).count(), 0);
    // The service refuses the worker's assignment as well, whatever the screen offers.
    const token = (await api(origin, '/api/auth/token/', { body: { username: 'worker', password: service.demoPassword } })).body!.access as string;
    const step = sql(service.dbPath, (db) => (db.prepare("SELECT id FROM order_steps WHERE order_id = ? AND status = 'in_progress'").get(running) as { id: number }).id);
    const employee = sql(service.dbPath, (db) => (db.prepare("SELECT id FROM employees WHERE full_name = 'Егоров Михаил Степанович'").get() as { id: number }).id);
    const refused = await api(origin, `/api/order-steps/${step}/assign/?organization=1&site=1`, {
      token, body: { employee, assigned_for_at: new Date().toISOString() },
    });
    assert.equal(refused.status, 403);
    const centre = sql(service.dbPath, (db) => (db.prepare('SELECT work_center_id AS c FROM order_steps WHERE id = ?').get(step) as { c: number }).c);
    assert.equal((await api(origin, `/api/employees/assignable/?work_center=${centre}&organization=1&site=1`, { token })).status, 403);
    assert.equal(sql(service.dbPath, (db) => (db.prepare('SELECT assignee_employee_id AS a FROM order_steps WHERE id = ?').get(step) as { a: number | null }).a), null);

    // An organisation's quality inspector on the floor.
    sql(service.dbPath, (db) => db.prepare(`UPDATE memberships SET roles = '["quality"]', capabilities = '["chat","documents","floor"]'
      WHERE user_id = (SELECT id FROM users WHERE username = 'inspector')`).run());
    await signOut(page);
    await signIn(page, origin, 'inspector', service.demoPassword, 'Елена Соколова');
    await page.goto(`${origin}/orders/${running}`);
    const gates = page.getByRole('region', { name: 'Контроль качества на шаге · Обкатка и испытание' });
    await gates.getByText('Шум и нагрев при обкатке · измерение · ОТК').waitFor();
    await gates.getByText('не выше 70 дБ, не выше 60 °C').waitFor();
    assert.equal(await page.getByLabel(/^Назначение исполнителя/).count(), 0);

    // The legacy order's notice and the component orders of the reducer, read only.
    const legacy = sql(service.dbPath, (db) => (db.prepare("SELECT id FROM production_orders WHERE number = 'ЗП-2026-0138'").get() as { id: number }).id);
    await page.goto(`${origin}/orders/${legacy}`);
    await page.getByText('Исторический заказ: количественная прослеживаемость ограничена прежней моделью. Не считайте его партии полноценным native-фактом.').waitFor();
    const parent = sql(service.dbPath, (db) => (db.prepare("SELECT id FROM production_orders WHERE number = 'ЗП-2026-0143'").get() as { id: number }).id);
    await page.goto(`${origin}/orders/${parent}`);
    const parts = page.getByRole('region', { name: 'Заказы компонентов' });
    await parts.getByRole('link', { name: 'ЗП-2026-0150 · Вал выходной' }).waitFor();
    await parts.getByRole('link', { name: 'ЗП-2026-0151 · Колесо зубчатое z=42' }).click();
    await page.getByRole('heading', { name: 'ЗП-2026-0151 · Колесо зубчатое z=42' }).waitFor();
  }));

test('the plan page gets its new lines back selected; the tracking centre of one plant', () =>
  withStack(async ({ service, page }) => {
    const origin = service.origin;
    await signIn(page, origin, 'planner', service.demoPassword, 'Андрей Козлов');
    await page.goto(`${origin}/planning`);
    await page.getByRole('button', { name: 'Создать заказ' }).click();
    await dialog(page).getByText('Читаем изделия и техкарты…').waitFor({ state: 'detached' });
    await dialog(page).getByLabel('Название группы / заказчик').fill('Колёса на сборку');
    await dialog(page).getByLabel('Желаемый срок готовности').fill('2027-05-20');
    await dialog(page).getByLabel('Завод').selectOption('1');
    await line(page, 1).getByLabel('Изделие').selectOption({ label: 'KPM.125.02.003 · Колесо зубчатое z=42' });
    await dialog(page).getByRole('button', { name: 'Добавить изделие' }).click();
    await line(page, 2).getByLabel('Изделие').selectOption({ label: 'KPM.125.02.003 · Колесо зубчатое z=42' });
    await line(page, 2).getByLabel('Количество').fill('4');
    await dialog(page).getByRole('button', { name: 'Создать строки заказа' }).click();
    const said = page.getByRole('alert').filter({ hasText: /^Создано строк заказов: 2\. / });
    await said.waitFor();
    assert.equal(await dialog(page).count(), 0);
    const numbers = sql(service.dbPath, (db) => (db.prepare("SELECT number FROM production_orders WHERE customer = 'Колёса на сборку' ORDER BY number").all() as
      { number: string }[]).map((r) => r.number));
    assert.equal(numbers.length, 2);
    assert.equal(await said.innerText(), 'Создано строк заказов: 2. Они выбраны; нажмите «Примерить в план», чтобы увидеть расчёт на диаграмме.');
    for (const n of numbers) {
      await page.locator(`li[data-order="${n}"]`).getByRole('checkbox').waitFor();
      assert.equal(await page.locator(`li[data-order="${n}"]`).getByRole('checkbox').isChecked(), true);
    }
    await page.getByRole('button', { name: /^Примерить в план \(\d+\)$/ }).waitFor();

    // The second plant's tracking centre: its orders only, and their tracking card.
    await page.goto(`${origin}/current-orders?site=2`);
    await page.getByRole('link', { name: /^ЗП-2026-0144 · / }).click();
    await page.waitForURL((url) => url.searchParams.get('site') === '2' && url.searchParams.get('order') !== null);
    await page.getByRole('article', { name: /^ЗП-2026-0144 · / }).getByRole('heading', { name: 'Операции корневого изделия' }).waitFor();
    assert.equal(await page.getByRole('link', { name: /^ЗП-2026-0141 · / }).count(), 0);
    await page.goto(`${origin}/current-orders?site=2&site=1`);
    await page.getByText('Выберите доступный завод. Область данных не подтверждена.').waitFor();

    // A plant planner lists its plant's orders, but its rights do not reach the tracking view.
    await signOut(page);
    await signIn(page, origin, 'site-planner', service.demoPassword, 'Марина Белова');
    const running = sql(service.dbPath, (db) => (db.prepare("SELECT id FROM production_orders WHERE number = 'ЗП-2026-0141'").get() as { id: number }).id);
    await page.goto(`${origin}/current-orders?site=1&order=${running}`);
    await page.getByRole('link', { name: /^ЗП-2026-0141 · / }).waitFor();
    assert.equal(await page.getByRole('link', { name: /^ЗП-2026-0144 · / }).count(), 0);
    await page.getByText('Нет доступа к заказам выбранного завода. Проверьте текущие полномочия.').waitFor();
  }));
