import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { api, signIn, withStack } from '../lib/ui.ts';

async function token(origin: string, username: string, password: string): Promise<string> {
  const res = await api(origin, '/api/auth/token/', { body: { username, password } });
  return res.body!.access as string;
}

type CardJson = { id: number; code: string; version: number; status: string; is_active: boolean; steps: { name: string; run_min: string }[] };

async function cards(origin: string, access: string, query: string): Promise<CardJson[]> {
  const res = await api(origin, `/api/tech-cards/?organization=1&page_size=200&${query}`, { token: access });
  return res.body!.results as CardJson[];
}
async function card(origin: string, access: string, id: number, site = ''): Promise<CardJson> {
  return (await api(origin, `/api/tech-cards/${id}/?organization=1${site}`, { token: access })).body as unknown as CardJson;
}

const cardView = (page: Page, code: string, version: number) => page.getByLabel(`${code} · v${version}`, { exact: true });

async function openProduct(page: Page, origin: string, search: string, label: string): Promise<void> {
  await page.goto(`${origin}/tech-cards`);
  await page.getByLabel('Поиск изделия').fill(search);
  await page.getByRole('button', { name: label }).click();
}

test('a card is created, gets an operation and a move with its norm, is published over the older version, and gets clone and blank versions', () =>
  withStack(async ({ service, page }) => {
    const access = await token(service.origin, 'admin', service.demoPassword);
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await openProduct(page, service.origin, 'выходной', 'KPM.125.02.002 · Вал выходной');
    await page.getByRole('heading', { name: 'Техкарты: Вал выходной' }).waitFor();

    // Versions 1 to 3 of the code exist: the new card is version 4.
    await page.getByRole('button', { name: 'Создать техкарту' }).click();
    const form = page.getByLabel('Создать техкарту для «Вал выходной»');
    await form.getByLabel('Код').fill('ТК-125-02-002');
    await form.getByRole('button', { name: 'Создать черновик' }).click();
    const view = cardView(page, 'ТК-125-02-002', 4);
    await view.getByText('Маршрут пока пуст').waitFor();

    await view.getByRole('button', { name: 'Добавить операцию' }).click();
    let editor = view.getByLabel('Новая операция');
    await editor.getByLabel('Название операции').fill('Токарная');
    await editor.getByLabel('Участок').selectOption({ label: 'T01 · Токарный станок с ЧПУ Haas ST-20' });
    await editor.getByLabel('Норма времени').selectOption({ label: 'Общая норма' });
    await editor.getByLabel('Наладка, мин').fill('5');
    await editor.getByLabel('На одну единицу изделия, мин').fill('2.50');
    await editor.getByRole('button', { name: 'Сохранить операцию' }).click();
    await view.getByText('Шаг сохранён. Что дальше: добавить следующий шаг, отправить версию на согласование или опубликовать?').waitFor();

    await view.getByRole('button', { name: 'Добавить операцию' }).click();
    editor = view.getByLabel('Новая операция');
    await editor.getByLabel('Тип').selectOption({ label: 'Перемещение' });
    await editor.getByLabel('Название операции').fill('Заготовки к станку');
    await editor.getByLabel('Откуда', { exact: true }).selectOption({ label: 'Участок: LP · Ленточнопильный участок' });
    await editor.getByLabel('Куда', { exact: true }).selectOption({ label: 'Участок: T01 · Токарный станок с ЧПУ Haas ST-20' });
    await editor.getByText('Норматив одного перемещения: 3 мин · 45 м · Тележка').waitFor();
    await editor.getByRole('button', { name: 'Подставить норматив' }).click();
    await editor.getByRole('button', { name: 'Сохранить операцию' }).click();
    await view.getByText('Шаг сохранён.', { exact: false }).waitFor();
    await view.getByRole('cell', { name: /Участок №\d+ → Участок №\d+/ }).waitFor();

    const draft = (await cards(service.origin, access, 'code=ТК-125-02-002')).find((c) => c.version === 4)!;
    const stored = await card(service.origin, access, draft.id);
    assert.deepEqual(stored.steps.map((s) => [s.name, s.run_min]), [['Токарная', '2.5'], ['Заготовки к станку', '3']]);

    await view.getByRole('button', { name: 'Опубликовать техкарту' }).click();
    await view.getByRole('link', { name: 'Создать заказ по техкарте' }).waitFor();
    const after = await cards(service.origin, access, 'code=ТК-125-02-002');
    assert.deepEqual(after.map((c) => [c.version, c.status]).sort(), [[1, 'archived'], [2, 'archived'], [3, 'draft'], [4, 'published']]);
    // The production-order dialog that offers a published card belongs to the orders screen, built later.

    for (const [mode, version, steps] of [['Копировать текущую версию', 5, 2], ['Пустая версия', 6, 0]] as const) {
      await page.goto(`${service.origin}/tech-cards?card=${draft.id}`);
      const source = cardView(page, 'ТК-125-02-002', 4);
      await source.getByText(mode, { exact: false }).click();
      await source.getByRole('button', { name: 'Создать черновую версию' }).click();
      const made = cardView(page, 'ТК-125-02-002', version);
      await made.waitFor();
      const id = Number(new URL(page.url()).searchParams.get('card'));
      const fresh = await card(service.origin, access, id);
      assert.equal(fresh.status, 'draft');
      assert.equal(fresh.is_active, false);
      assert.equal(fresh.steps.length, steps, mode);
    }
  }));

test('a master opened to a plant is read-only there, balancing opens its draft, and a plant publishes its own card as a recorded transition', () =>
  withStack(async ({ service, page }) => {
    const access = await token(service.origin, 'admin', service.demoPassword);
    const gear = (await cards(service.origin, access, 'code=ТК-125-02-003'))[0];
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await page.goto(`${service.origin}/tech-cards?card=${gear.id}`);
    const view = cardView(page, 'ТК-125-02-003', 1);
    const visibility = view.getByLabel(`Видимость заводам · техкарта №${gear.id}`);
    await visibility.getByLabel('Завод №1 «Центральный»').check();
    await visibility.getByRole('button', { name: 'Сохранить явную видимость' }).click();
    await visibility.getByText('Видимость этой версии подтверждена собственной квитанцией и свежим мастером.', { exact: false }).waitFor();
    await visibility.getByLabel('Завод №2 «Заречный»').check();
    await visibility.getByRole('button', { name: 'Сохранить явную видимость' }).click();
    await visibility.getByText('Маршрут содержит ресурсы или связи, которые нельзя открыть выбранному заводу.').waitFor();

    const balance = view.getByLabel('Балансировка · настройки и переносы');
    await balance.getByRole('button', { name: 'Рассчитать переносы' }).click();
    await balance.getByLabel(/Зачистка заусенцев/).waitFor();
    assert.equal(await balance.getByLabel(/Зачистка заусенцев/).isChecked(), true);
    await balance.getByRole('button', { name: 'Создать черновик и применить выбранное' }).click();
    await cardView(page, 'ТК-125-02-003', 2).waitFor();
    assert.equal((await card(service.origin, access, gear.id)).status, 'published');

    // The plant's catalogue keeper sees the master among the shared versions, without step editing.
    await page.context().clearCookies();
    await page.evaluate(() => { localStorage.clear(); sessionStorage.clear(); });
    await signIn(page, service.origin, 'site-planner', service.demoPassword, 'Марина Белова');
    // Without organisation catalogue rights the page opens on the keeper's plant.
    await page.goto(`${service.origin}/tech-cards`);
    await page.waitForURL((url) => url.searchParams.get('site') === '1');
    await page.getByRole('heading', { name: 'Открытые вашему заводу общие версии' }).waitFor();
    await page.getByRole('button', { name: /ТК-125-02-003 · v1/ }).click();
    const master = cardView(page, 'ТК-125-02-003', 1);
    await master.getByText('Мастер головного контура · только чтение.', { exact: false }).waitFor();
    assert.equal(await master.getByRole('button', { name: 'Редактировать шаг' }).count(), 0);
    assert.equal(await master.getByRole('button', { name: 'Опубликовать техкарту' }).count(), 0);
    assert.equal(await page.getByText('Часть данных не перечитана', { exact: false }).count(), 0);

    // The plant's own card: created with a fresh read, published as a recorded transition.
    await page.getByLabel('Поиск изделия').fill('корпус');
    await page.getByRole('button', { name: 'KPM.125.01.001 · Корпус редуктора' }).click();
    await page.getByRole('button', { name: 'Создать техкарту' }).click();
    const form = page.getByLabel('Создать техкарту для «Корпус редуктора»');
    await form.getByLabel('Код').fill('З1-ТК-КОРПУС');
    await form.getByRole('button', { name: 'Создать черновик' }).click();
    const own = cardView(page, 'З1-ТК-КОРПУС', 1);
    await own.getByRole('button', { name: 'Добавить операцию' }).click();
    const editor = own.getByLabel('Новая операция');
    await editor.getByLabel('Название операции').fill('Расточка');
    await editor.getByLabel('Участок').selectOption({ label: 'F01 · Фрезерный центр DMU 50' });
    await editor.getByLabel('Норма времени').selectOption({ label: 'Общая норма' });
    await editor.getByRole('button', { name: 'Сохранить операцию' }).click();
    await own.getByText('Шаг сохранён.', { exact: false }).waitFor();
    await own.getByRole('button', { name: 'Опубликовать техкарту' }).click();
    await own.getByText('Переход подтверждён ответом сервера, свежей карточкой и каталогом.').waitFor();
    const plant = (await cards(service.origin, access, 'site=1&code=З1-ТК-КОРПУС'))[0];
    assert.deepEqual([plant.status, plant.is_active], ['published', true]);
  }));

test('cut answers stay pending, block their scope, and their checks settle each with one effect', () =>
  withStack(async ({ service, page }) => {
    const access = await token(service.origin, 'admin', service.demoPassword);
    const count = async (query: string) => (await cards(service.origin, access, query)).length;
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');

    // A creation with a cut answer: the code stays blocked until the found card is adopted.
    await service.addFault({ kind: 'cut', path: '/api/tech-cards/', method: 'POST' });
    await openProduct(page, service.origin, 'корпус', 'KPM.125.01.001 · Корпус редуктора');
    await page.getByRole('button', { name: 'Создать техкарту' }).click();
    const form = page.getByLabel('Создать техкарту для «Корпус редуктора»');
    await form.getByLabel('Код').fill('ТК-КОРПУС');
    await form.getByRole('button', { name: 'Создать черновик' }).click();
    const history = page.getByLabel('Ранее отправленные карточки');
    await history.getByText('ТК-КОРПУС · v1', { exact: false }).waitFor();
    await form.getByRole('button', { name: 'Создать черновик' }).click();
    await form.getByText('Для этого кода сохранён неизвестный результат.', { exact: false }).waitFor();
    assert.equal(await count('code=ТК-КОРПУС'), 1);
    await history.getByRole('button', { name: 'Проверить каталог' }).click();
    await history.getByRole('button', { name: 'Принять найденную карточку' }).click();
    const view = cardView(page, 'ТК-КОРПУС', 1);
    await view.waitFor();
    await history.waitFor({ state: 'detached' });
    const created = (await cards(service.origin, access, 'code=ТК-КОРПУС'))[0];

    // A step save with a cut answer: the editor keeps the command and offers only its check.
    await service.addFault({ kind: 'cut', path: '/api/tech-card-steps/', method: 'POST' });
    await view.getByRole('button', { name: 'Добавить операцию' }).click();
    const editor = view.getByLabel('Новая операция');
    await editor.getByLabel('Название операции').fill('Расточная');
    await editor.getByLabel('Участок').selectOption({ label: 'F01 · Фрезерный центр DMU 50' });
    await editor.getByLabel('Норма времени').selectOption({ label: 'Общая норма' });
    await editor.getByRole('button', { name: 'Сохранить операцию' }).click();
    await editor.getByRole('button', { name: 'Проверить исходную команду' }).waitFor();
    assert.equal(await editor.getByRole('button', { name: 'Сохранить операцию' }).isDisabled(), true);
    assert.equal((await card(service.origin, access, created.id)).steps.length, 1);
    // The stored command outlives a reload and is offered on entry.
    await page.reload();
    await view.getByText('Сначала проверьте исходную команду. Новая операция.').waitFor();
    await view.getByRole('button', { name: 'Проверить исходную команду' }).click();
    await view.getByLabel('Новая операция').getByRole('button', { name: 'Проверить исходную команду' }).click();
    await view.getByText('Шаг сохранён.', { exact: false }).waitFor();
    assert.equal((await card(service.origin, access, created.id)).steps.length, 1);

    // Publish, then a new version with a cut answer.
    await view.getByRole('button', { name: 'Опубликовать техкарту' }).click();
    await view.getByRole('link', { name: 'Создать заказ по техкарте' }).waitFor();
    await service.addFault({ kind: 'cut', path: `/api/tech-cards/${created.id}/new-version/`, method: 'POST' });
    await view.getByRole('button', { name: 'Создать черновую версию' }).click();
    await view.getByText('Сохранены исходные номер команды и параметры.', { exact: false }).waitFor();
    assert.equal(await count('code=ТК-КОРПУС'), 2);
    await view.getByRole('button', { name: 'Проверить новую версию' }).click();
    await cardView(page, 'ТК-КОРПУС', 2).waitFor();
    assert.equal(await count('code=ТК-КОРПУС'), 2);

    // Visibility with a cut answer.
    await page.goto(`${service.origin}/tech-cards?card=${created.id}`);
    const visibility = cardView(page, 'ТК-КОРПУС', 1).getByLabel(`Видимость заводам · техкарта №${created.id}`);
    await service.addFault({ kind: 'cut', path: `/api/tech-cards/${created.id}/site-visibility/`, method: 'POST' });
    await visibility.getByLabel('Завод №1 «Центральный»').check();
    await visibility.getByRole('button', { name: 'Сохранить явную видимость' }).click();
    await visibility.getByRole('button', { name: 'Проверить исходную команду' }).waitFor();
    assert.equal(await visibility.getByRole('button', { name: 'Сохранить явную видимость' }).isDisabled(), true);
    await visibility.getByRole('button', { name: 'Проверить исходную команду' }).click();
    await visibility.getByText('Видимость этой версии подтверждена собственной квитанцией и свежим мастером.', { exact: false }).waitFor();
    const vis = await api(service.origin, `/api/tech-cards/${created.id}/site-visibility/?organization=1`, { token: access });
    assert.deepEqual(vis.body!.site_ids, [1]);
  }));

test('a balance apply with a cut answer is checked into exactly one draft', () =>
  withStack(async ({ service, page }) => {
    const access = await token(service.origin, 'admin', service.demoPassword);
    const gear = (await cards(service.origin, access, 'code=ТК-125-02-003'))[0];
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await page.goto(`${service.origin}/tech-cards?card=${gear.id}`);
    const balance = cardView(page, 'ТК-125-02-003', 1).getByLabel('Балансировка · настройки и переносы');
    await balance.getByRole('button', { name: 'Рассчитать переносы' }).click();
    await service.addFault({ kind: 'cut', path: `/api/tech-cards/${gear.id}/balance-elements/`, method: 'POST' });
    await balance.getByRole('button', { name: 'Создать черновик и применить выбранное' }).click();
    await balance.getByRole('button', { name: 'Проверить исходную команду' }).waitFor();
    assert.equal(await balance.getByRole('button', { name: 'Создать черновик и применить выбранное' }).isDisabled(), true);
    await balance.getByRole('button', { name: 'Проверить исходную команду' }).click();
    await cardView(page, 'ТК-125-02-003', 2).waitFor();
    assert.equal((await cards(service.origin, access, 'code=ТК-125-02-003')).length, 2);
  }));
