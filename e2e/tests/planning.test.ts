// The production plan workspace against a real service and browser: an organisation planner's
// whole cycle, a plant planner's scope and order parameters, and answers cut after commit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { api, signIn, signOut, storedTokens, withStack, type Stack } from '../lib/ui.ts';

const alert = (page: Page, text: string | RegExp) => page.getByRole('alert').filter({ hasText: text }).first().waitFor();
const planSelect = (page: Page) => page.getByLabel('План', { exact: true });

async function open(stack: Stack, user: string, name: string, query = '') {
  await signIn(stack.page, stack.service.origin, user, stack.service.demoPassword, name);
  await stack.page.goto(`${stack.service.origin}/planning${query}`);
  await planSelect(stack.page).waitFor();
  await stack.page.getByLabel('Операции расчёта').waitFor();
  await stack.page.getByRole('toolbar', { name: 'Представление расчёта' }).getByText('Весь расчёт').waitFor({ state: 'attached' });
  await stack.page.getByText('Планы уже доступны. Загружаем справочники; изменение пока недоступно.').waitFor({ state: 'detached' });
}

/** Opens a plan and waits until its calculation is read and its orders are the working selection (one of them named). */
async function switchPlan(page: Page, label: string, linkedOrder: string, unsaved = false) {
  const id = await planSelect(page).locator('option', { hasText: label }).getAttribute('value');
  // A re-render between the browser's input and change events can restore the old value; choose again then.
  for (let attempt = 0; attempt < 3; attempt++) {
    await planSelect(page).selectOption({ label });
    if (unsaved) {
      const question = page.getByRole('dialog', { name: 'Сменить план' });
      await question.getByText('При выборе другого плана текущий несохранённый выбор или редактор закроется.', { exact: false }).waitFor();
      await question.getByRole('button', { name: 'Продолжить' }).click();
    }
    if (await page.waitForURL(new RegExp(`[?&]plan=${id}(&|$)`), { timeout: 3000 }).then(() => true, () => false)) break;
  }
  await page.locator(`section[data-calculated-plan="${id}"]`).waitFor();
  await page.waitForFunction((n) => (document.querySelector(`li[data-order="${n}"] input`) as HTMLInputElement | null)?.checked === true, linkedOrder);
}

async function serviceApi(stack: Stack, path: string, body?: unknown, method?: string) {
  const token = (await storedTokens(stack.page)).local.access ?? (await storedTokens(stack.page)).session.access!;
  return api(stack.service.origin, path, { token, body, method });
}

async function faultHits(stack: Stack): Promise<number[]> {
  const res = await fetch(`${stack.service.origin}/api/test/faults/`);
  return ((await res.json()) as { rules: { hits: number }[] }).rules.map((r) => r.hits);
}

async function planByName(stack: Stack, name: string) {
  const list = (await serviceApi(stack, '/api/plans/?organization=1')).body as unknown as { id: number; name: string; order_links: { order: number }[] }[];
  return list.find((p) => p.name === name)!;
}

test('an organisation planner creates, pins, chooses a machine, publishes, recalculates and releases', async () => {
  await withStack(async (stack) => {
    const { page } = stack;
    await open(stack, 'planner', 'Андрей Козлов');
    // The resource load of the opened plan shows the service's recommendations as they came.
    const opened = await planSelect(page).inputValue();
    const load = (await serviceApi(stack, `/api/plans/${opened}/flow-constraints/?organization=1`)).body as unknown as { recommendations: { action: string }[] };
    assert.ok(load.recommendations.length > 0);
    await page.getByText('Загрузка ресурсов').click();
    assert.deepEqual(await page.getByLabel('Рекомендации по загрузке').locator('li').evaluateAll((items) => items.map((li) => li.firstChild?.textContent)),
      load.recommendations.map((r) => r.action));
    // The opened plant plan's materials against stock: bearings short (their reserve for the plan's own order counted once), bar stock covered.
    const materials = page.getByLabel('Материалы плана', { exact: true });
    await materials.locator('tr[data-material="6208-2RS"]').getByRole('cell', { name: '40 шт · проверить поставку к запуску' }).waitFor();
    assert.equal(await materials.locator('tr[data-material="6208-2RS"] td').nth(4).textContent(), '30');
    await materials.locator('tr[data-material="KR45-60"]').getByRole('cell', { name: 'Хватает остатка' }).waitFor();
    await page.getByRole('button', { name: 'Новый план' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Название').fill('План e2e');
    const today = new Date().toISOString().slice(0, 10);
    const later = new Date(Date.now() + 20 * 86_400_000).toISOString().slice(0, 10);
    await dialog.getByLabel('Начало горизонта').fill(later);
    await dialog.getByLabel('Конец горизонта').fill(today);
    await dialog.getByRole('button', { name: 'Создать и рассчитать план' }).click();
    await dialog.getByText('Дата окончания не может быть раньше даты начала.').waitFor();
    await dialog.getByLabel('Начало горизонта').fill(today);
    await dialog.getByLabel('Конец горизонта').fill(later);
    await dialog.getByLabel('Для кого создаётся план').selectOption({ label: 'Завод №1 «Центральный»' });
    await dialog.getByLabel(/ЗП-2026-0150/).check();
    await dialog.getByLabel(/ЗП-2026-0154/).check();
    await dialog.getByRole('button', { name: 'Создать и рассчитать план' }).click();
    await alert(page, 'План создан, состав и расчёт подтверждены. Открываем Гант. Публикация остаётся отдельным действием.');
    // The table shows the new plan only once its calculation is read; rows of the previous plan may still be on screen.
    await page.locator(`section[data-calculated-plan="${(await planByName(stack, 'План e2e')).id}"]`).waitFor();

    const table = page.getByLabel('Операции расчёта');
    const row = (order: string, op: string | RegExp) => table.locator('tr', { hasText: order }).filter({ hasText: op }).first();
    const details = page.getByLabel('Детали операции');
    await row('ЗП-2026-0150', 'Токарная черновая').getByRole('button', { name: 'Подробнее' }).click();
    await details.getByRole('button', { name: '+1 ч' }).click();
    await details.getByRole('button', { name: 'Сохранить перенос' }).click();
    await alert(page, /Перенос сохранён и зависимости пересчитаны|Закрепление сохранено в черновике/);
    await row('ЗП-2026-0150', /Токарная черновая.*закреплено/).waitFor();
    await page.getByRole('button', { name: 'Снять все закрепления' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Снять все закрепления' }).click();
    await alert(page, 'Закрепления сняты, текущий состав пересчитан. Проверьте новые даты; публикация — отдельным действием.');

    const milling = row('ЗП-2026-0150', 'Фрезерная');
    await milling.getByRole('button', { name: 'Подробнее' }).click();
    await details.getByLabel('Станок операции').selectOption({ label: 'F01-2 · Фрезерный центр DMU 50 (второй)' });
    await alert(page, 'Станок выбран, расчёт обновлён. Проверьте сроки и отдельно опубликуйте план.');
    await row('ЗП-2026-0150', 'Фрезерная').getByRole('cell', { name: 'F01-2', exact: true }).waitFor();

    await page.getByRole('button', { name: 'Опубликовать расчёт' }).click();
    await page.getByTestId('plan-state').filter({ hasText: /^Опубликована версия №1 от .*\.$/ }).waitFor();
    await page.getByRole('button', { name: 'Пересчитать черновик' }).click();
    await alert(page, 'Этапы расчёта подтверждены, план перечитан. Публикация остаётся отдельным действием.');
    await page.getByTestId('plan-state').filter({ hasText: /Опубликована версия №1 от .* · есть более свежий черновой расчёт/ }).waitFor();

    await page.locator('li[data-order="ЗП-2026-0154"]').getByRole('button', { name: 'Выпустить в работу' }).click();
    await page.locator('li[data-order="ЗП-2026-0154"]').getByText('выпущен в работу').waitFor();
    const scenario = page.locator('li[data-order="ЗП-2026-0152"]');
    const routes = await scenario.getByLabel('Выберите опубликованный маршрут').locator('option').allTextContents();
    assert.ok(routes.length > 1 && routes.slice(1).every((r) => /^\S+ · v\d+$/.test(r)), routes.join('|'));
    await scenario.getByLabel('Выберите опубликованный маршрут').selectOption({ index: 1 });
    await scenario.getByRole('button', { name: 'Назначить маршрут' }).click();
    await scenario.getByRole('button', { name: 'Подтвердить потребность' }).click();
    await scenario.getByText('потребность подтверждена').waitFor();
    await page.getByText('Что если и ограничения').click();
    await page.getByLabel('Событие').selectOption('added_shift');
    await page.getByRole('button', { name: 'Сравнить без применения' }).click();
    await page.getByRole('status').filter({ hasText: /^Пересчитанный сценарий: изменение горизонта -?\d+ мин · операций: \d+ · заказы: .+ Результат не применён\.$/ }).waitFor();
    const plan = await planByName(stack, 'План e2e');
    assert.equal((await serviceApi(stack, `/api/plans/${plan.id}/?organization=1`)).body!.published_revision !== null, true);

    // Filters over the calculation: another plant or only steps in work hide this plant's fresh plan; the way back shows it whole.
    const views = page.getByRole('toolbar', { name: 'Представление расчёта' });
    await views.getByLabel('Завод №2', { exact: false }).check();
    await page.getByText('В выбранном представлении нет совпадений').waitFor();
    await page.getByRole('button', { name: 'Показать весь расчёт' }).click();
    await row('ЗП-2026-0150', 'Фрезерная').waitFor();
    await views.getByLabel('Исполнение').selectOption({ label: 'Статус этапа «В работе»' });
    await page.getByText('В выбранном представлении нет совпадений').waitFor();
    await page.getByRole('button', { name: 'Показать весь расчёт' }).click();
    await views.getByRole('button', { name: 'Оборудование' }).click();
    await page.waitForURL(/[?&]view=equipment/);

    // A link to one operation opens its details once the calculation is read.
    const gantt = (await serviceApi(stack, `/api/plans/${plan.id}/gantt/?organization=1`)).body as unknown as { by_equipment: Record<string, { op_key: string; name: string }[]> };
    const milled = Object.values(gantt.by_equipment).flat().find((o) => o.name.includes('Фрезерная'))!;
    await page.goto(`${stack.service.origin}/planning?plan=${plan.id}&view=people&operation=${encodeURIComponent(milled.op_key)}`);
    await details.getByRole('heading', { name: /Фрезерная/ }).waitFor();
  });
});

test('a plant planner sees only their plant and saves order parameters', async () => {
  await withStack(async (stack) => {
    const { page } = stack;
    await open(stack, 'site-planner', 'Марина Белова');
    const names = await planSelect(page).locator('option').allTextContents();
    assert.deepEqual(names, ['План завода №1 на две недели']);
    assert.equal(await page.locator('li[data-order="ЗП-2026-0144"]').count(), 0);
    const item = page.locator('li[data-order="ЗП-2026-0142"]');
    await item.getByRole('button', { name: 'Изменить срок / приоритет' }).click();
    const form = page.getByRole('form', { name: 'ЗП-2026-0142 · параметры заказа' });
    await form.getByLabel('Приоритет (0 — выше)').fill('40000');
    await form.getByRole('button', { name: 'Сохранить параметры' }).click();
    await alert(page, 'Проверьте срок, приоритет и срочность заказа.');
    await form.getByLabel('Приоритет (0 — выше)').fill('3');
    await form.getByRole('button', { name: 'Сохранить параметры' }).click();
    await alert(page, 'Параметры заказа сохранены и перечитаны. Новый расчёт и публикация выполняются отдельно.');
    const rows = (await serviceApi(stack, '/api/plans/site-context/?resource=orders&organization=1&site=1')).body as unknown as { number: string; priority: number }[];
    assert.equal(rows.find((r) => r.number === 'ЗП-2026-0142')!.priority, 3);
  });
});

test('a plant asks to change its part of the general plan; another person approves and publishes it', async () => {
  await withStack(async (stack) => {
    const { page } = stack;
    await open(stack, 'site-planner', 'Марина Белова');
    const ask = async () => {
      await page.getByRole('button', { name: 'Запросить изменение общего плана' }).click();
      await page.getByRole('dialog').getByRole('button', { name: /^Сводный план предприятия · редакция \d+$/ }).click();
      return page.getByRole('dialog', { name: 'Изменение части общего плана' });
    };
    let dialog = await ask();
    await dialog.getByText(/Статус: изменение не создано\./).waitFor();
    await dialog.getByLabel('До изменения').getByText(/^Операций: \d+\. Разовых работ: \d+\. Заказов: [1-9]\d*\./).waitFor();
    const create = dialog.getByRole('button', { name: 'Создать рабочую редакцию завода' });
    assert.equal(await create.isDisabled(), true);
    await dialog.getByLabel('Проверил выбранный завод, редакцию и последствия действия').check();
    await create.click();
    await dialog.getByRole('alert').getByText('Рабочая редакция создана и подтверждена.', { exact: false }).waitFor();
    await dialog.getByText(/Статус: рабочая редакция\./).waitFor();
    await dialog.getByRole('button', { name: 'Открыть рабочую редакцию в редакторе плана' }).click();
    await page.waitForURL(/[?&]amendment=\d+/);
    await page.getByText('Открыта рабочая редакция части общего плана.', { exact: false }).waitFor();
    await page.getByText('Черновой расчёт:', { exact: false }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Опубликовать расчёт' }).isDisabled(), true);
    await page.getByLabel('Стратегия').selectOption('min_changeovers');
    await page.getByRole('button', { name: 'Пересчитать черновик' }).click();
    await alert(page, 'Этапы расчёта подтверждены, план перечитан. Публикация остаётся отдельным действием.');

    dialog = await ask();
    await dialog.getByLabel('Причина изменения').fill('Смена на сборке переносится');
    await dialog.getByLabel('Проверил выбранный завод, редакцию и последствия действия').check();
    await dialog.getByRole('button', { name: 'Передать на согласование' }).click();
    await dialog.getByText(/Статус: передано на согласование\./).waitFor();
    await dialog.getByText('Причина запроса: Смена на сборке переносится').waitFor();
    await dialog.getByLabel('Предложение выбранного завода').waitFor();
    assert.equal(await page.evaluate(() => Object.keys(sessionStorage).filter((k) => k.startsWith('qor:site-workflow:')).length), 0);
    await dialog.getByRole('button', { name: 'Закрыть' }).click();

    await signOut(page);
    await open(stack, 'planner', 'Андрей Козлов');
    const decide = async () => {
      await page.getByRole('button', { name: 'Рассмотреть изменение плана' }).click();
      await page.getByRole('dialog').getByRole('button', { name: /^Сводный план предприятия · редакция \d+$/ }).click();
      return page.getByRole('dialog', { name: 'Решение по изменению плана' });
    };
    dialog = await decide();
    await dialog.getByLabel('Причина решения').fill('Согласовано с цехом');
    await dialog.getByLabel('Проверил выбранный завод, редакцию и последствия действия').check();
    await dialog.getByRole('button', { name: 'Одобрить изменение' }).click();
    await dialog.getByText(/Статус: одобрено, не опубликовано\./).waitFor();
    await dialog.getByLabel('Проверил выбранный завод, редакцию и последствия действия').check();
    await dialog.getByRole('button', { name: 'Опубликовать согласованную редакцию' }).click();
    await dialog.getByText(/Статус: опубликовано\./).waitFor();
    const changes = (await serviceApi(stack, '/api/plan-site-amendments/?organization=1&site=1')).body as unknown as { state: string }[];
    assert.deepEqual(changes.map((c) => c.state), ['published']);
  });
});

test('cut answers: a chain stays unknown and blocks only its plan; a refusal can be accepted; a cut parameter write keeps its intent', async () => {
  await withStack(async (stack) => {
    const { page, service } = stack;
    await open(stack, 'planner', 'Андрей Козлов');
    const head = await planByName(stack, 'Сводный план предприятия');
    await switchPlan(page, 'Сводный план предприятия · Головной контур (не виден заводам)', 'ЗП-2026-0143');
    await page.locator('li[data-order="ЗП-2026-0150"]').getByRole('checkbox').check();
    await service.addFault({ kind: 'cut', path: `/api/plans/${head.id}/add_orders/`, method: 'POST', times: -1 });
    await page.getByRole('button', { name: /Примерить в план/ }).click();
    await page.getByLabel('Проверка изменения плана').getByText('Исход этапа «Добавление заказов» не подтверждён.', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Пересчитать черновик' }).or(page.getByRole('button', { name: /Примерить в план/ })).click();
    await alert(page, 'Для этого плана сохранено незавершённое изменение. Проверьте его ниже; неизвестный исход не разрешает новые зависимые записи.');
    assert.deepEqual(await faultHits(stack), [1]);
    const after = await planByName(stack, 'Сводный план предприятия');
    const shafts = ((await serviceApi(stack, '/api/orders/?organization=1&page_size=200')).body!.results as { id: number; number: string }[]).find((o) => o.number === 'ЗП-2026-0150')!;
    assert.equal(after.order_links.filter((l) => l.order === shafts.id).length, 1);
    await page.getByLabel('Проверка изменения плана').getByRole('button', { name: 'Принять прочитанное состояние и заменить мой выбор' }).click();
    await alert(page, 'Неизвестный исход остаётся неизвестным. Чтение плана не отменяет старый запрос и не разрешает зависимые записи в этот план.');

    // Another plan is not blocked; a 409 on its "add" is a refusal that the user accepts after reading.
    const plant = await planByName(stack, 'План завода №1 на две недели');
    await switchPlan(page, 'План завода №1 на две недели', 'ЗП-2026-0150', true);
    await page.locator('li[data-order="ЗП-2026-0143"]').getByRole('checkbox').check();
    await service.clearFaults();
    await service.addFault({ kind: 'status', status: 409, path: `/api/plans/${plant.id}/add_orders/`, method: 'POST', times: 1 });
    await page.getByRole('button', { name: /Примерить в план/ }).click();
    const card = page.getByLabel('Проверка изменения плана');
    await card.getByText('Сервер отказал на одном этапе.', { exact: false }).waitFor();
    await card.getByRole('button', { name: 'Прочитать текущее состояние — без записи' }).click();
    await card.getByText(`Сейчас в плане №${plant.id}`, { exact: false }).waitFor();
    await card.getByRole('button', { name: 'Принять прочитанное состояние и заменить мой выбор' }).click();
    await alert(page, 'Подтверждённые этапы и прочитанное состояние приняты. Исходный выбор остаётся в истории. Новые команды выполняются только вашим отдельным действием.');

    // A one-off work command of unknown outcome holds every plan command and the plan choice.
    const me = (await serviceApi(stack, '/api/me/')).body as unknown as { id: number };
    await page.evaluate((key) => {
      window.sessionStorage.setItem(key, '{}');
      window.dispatchEvent(new Event('qor-plan-binding-change'));
    }, `qor:manual-work-command:${me.id}:1:${plant.id}`);
    await page.getByRole('button', { name: 'Пересчитать черновик' }).click();
    await alert(page, 'Сначала проверьте исход команды разовой работы. Новые изменения плана пока заблокированы.');
    await planSelect(page).selectOption({ label: 'Сводный план предприятия · Головной контур (не виден заводам)' });
    await alert(page, 'Сначала проверьте исход команды разовой работы. План пока нельзя сменить.');
  });
});

test('a cut parameter write keeps the intent until the check confirms it; the revision moved once', async () => {
  await withStack(async (stack) => {
    const { page, service } = stack;
    await open(stack, 'site-planner', 'Марина Белова');
    const plan = (await serviceApi(stack, '/api/plans/?organization=1&site=1')).body as unknown as { id: number }[];
    const read = async () => ((await serviceApi(stack, '/api/plans/site-context/?resource=orders&organization=1&site=1')).body as unknown as
      { number: string; urgency: number; planning_parameters_revision: string }[]).find((r) => r.number === 'ЗП-2026-0142')!;
    const before = await read();
    await service.addFault({ kind: 'cut', path: `/api/plans/${plan[0].id}/order-parameters/`, method: 'PATCH', times: -1 });
    await page.locator('li[data-order="ЗП-2026-0142"]').getByRole('button', { name: 'Изменить срок / приоритет' }).click();
    const form = page.getByRole('form', { name: 'ЗП-2026-0142 · параметры заказа' });
    await form.getByLabel('Срочность (меньше — раньше)').fill('9');
    await form.getByRole('button', { name: 'Сохранить параметры' }).click();
    await page.getByText('Исход изменения параметров не подтверждён. Новые записи параметров приостановлены.').waitFor();
    assert.equal(await page.locator('li[data-order="ЗП-2026-0142"]').getByRole('button', { name: 'Изменить срок / приоритет' }).count(), 0);
    const stored = await page.evaluate(() => Object.keys(sessionStorage).filter((k) => k.startsWith('qor:plan-parameters:v1:')));
    assert.equal(stored.length, 1);
    await page.getByRole('button', { name: 'Проверить исходные параметры' }).click();
    await alert(page, 'Текущие параметры заказа подтверждены повторным чтением. Повторная запись не отправлялась.');
    const after = await read();
    assert.equal(after.urgency, 9);
    assert.notEqual(after.planning_parameters_revision, before.planning_parameters_revision);
    assert.deepEqual(await faultHits(stack), [1]);
    assert.equal(await page.evaluate(() => Object.keys(sessionStorage).filter((k) => k.startsWith('qor:plan-parameters:v1:')).length), 0);
  });
});
