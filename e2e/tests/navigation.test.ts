import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { openDatabase } from '../../dev-service/src/db/database.ts';
import { signIn, signOut, withStack } from '../lib/ui.ts';

interface DemoCase {
  username: string;
  name: string;
  landing: string;
  menu: string[];
  /** A path the user may not open; it is sent to its landing page. */
  forbidden: string;
}

const USERS: DemoCase[] = [
  {
    username: 'admin',
    name: 'Ольга Смирнова',
    landing: '/',
    forbidden: '/nowhere-needs-nothing',
    menu: [
      'Начало работы и обучение', 'Группа предприятий', 'Обзор производства', 'План производства', 'Мои задания',
      'Текущие заказы', 'Заказы и канбан', 'НЗП и сигналы о проблемах', 'Материалы и снабжение', 'Управленческая себестоимость',
      'Склад и обмен с 1С', 'Оборудование', 'Оснастка', 'Склад завода', 'Остатки завода', 'Материалы завода',
      'Изделия и состав', 'Технологические карты', 'Стандарты работы', 'Чертежи и 3D-модели',
      'Уведомления', 'Мои задачи ТО', 'Сотрудники', 'Компетенции и обучение', 'Смены', 'Явка', 'Задачи команды', 'Обсуждения',
      'Предложения улучшений', 'Бережливое производство', 'Настройки предприятия', 'Карта процессов', 'Аналитический помощник',
    ],
  },
  {
    username: 'planner',
    name: 'Андрей Козлов',
    landing: '/planning',
    forbidden: '/settings/plant',
    menu: [
      'План производства', 'Мои задания', 'Текущие заказы', 'Заказы и канбан', 'Материалы и снабжение', 'Управленческая себестоимость',
      'Оборудование', 'Оснастка', 'Изделия и состав', 'Технологические карты', 'Чертежи и 3D-модели', 'Уведомления', 'Мои задачи ТО',
      'Задачи команды', 'Обсуждения',
    ],
  },
  {
    username: 'site-planner',
    name: 'Марина Белова',
    landing: '/planning',
    forbidden: '/floor',
    // The plant's catalogue keeper: products, cards and standards of plant 1.
    menu: [
      'План производства', 'Мои задания', 'Текущие заказы', 'Производственные заказы завода', 'Изделия и состав', 'Технологические карты',
      'Стандарты работы', 'Уведомления', 'Мои задачи ТО', 'Задачи команды', 'Обсуждения',
    ],
  },
  {
    username: 'master',
    name: 'Сергей Волков',
    landing: '/floor',
    forbidden: '/warehouse',
    menu: [
      'Мои задания', 'Текущие заказы', 'Заказы и канбан', 'Производственные заказы завода', 'НЗП и сигналы о проблемах', 'Оборудование',
      'Уведомления', 'Мои задачи ТО', 'Сотрудники', 'Компетенции и обучение', 'Смены', 'Явка', 'Задачи команды', 'Обсуждения',
    ],
  },
  {
    username: 'worker',
    name: 'Иван Петров',
    landing: '/mobile',
    forbidden: '/planning',
    menu: ['Мои задания', 'Оборудование', 'Уведомления', 'Мои задачи ТО', 'Компетенции и обучение', 'Обсуждения'],
  },
  {
    username: 'storekeeper',
    name: 'Наталья Фёдорова',
    landing: '/site-stock',
    forbidden: '/',
    menu: [
      'Материалы и снабжение', 'Управленческая себестоимость', 'Склад и обмен с 1С', 'Склад завода', 'Остатки завода', 'Материалы завода',
      'Уведомления', 'Мои задачи ТО', 'Обсуждения',
    ],
  },
  {
    username: 'inspector',
    name: 'Елена Соколова',
    landing: '/mobile',
    forbidden: '/tech-cards',
    menu: ['Мои задания', 'Материалы завода', 'Чертежи и 3D-модели', 'Уведомления', 'Мои задачи ТО', 'Обсуждения'],
  },
  {
    username: 'director',
    name: 'Виктор Орлов',
    landing: '/',
    forbidden: '/settings/modules',
    menu: [
      'Обзор производства', 'План производства', 'Текущие заказы', 'Заказы и канбан', 'НЗП и сигналы о проблемах', 'Материалы и снабжение',
      'Управленческая себестоимость', 'Склад и обмен с 1С', 'Оборудование', 'Оснастка', 'Остатки завода', 'Материалы завода',
      'Технологические карты', 'Уведомления', 'Мои задачи ТО', 'Сотрудники', 'Задачи команды', 'Обсуждения', 'Предложения улучшений',
      'Бережливое производство',
    ],
  },
];

const menuLabels = (page: Page) => page.locator('.rail-nav > .rail-group a').allTextContents();
const path = (page: Page) => new URL(page.url()).pathname;

test('each demo user lands on its page, sees exactly its menu and is sent away from a forbidden path', () =>
  withStack(async ({ service, page }) => {
    for (const user of USERS) {
      await signIn(page, service.origin, user.username, service.demoPassword, user.name);
      await page.waitForURL((url) => url.pathname === user.landing);
      await page.locator('.rail-nav > .rail-group').first().waitFor();
      assert.deepEqual(await menuLabels(page), user.menu, user.username);

      await page.goto(service.origin + user.forbidden);
      await page.locator('.rail-nav > .rail-group').first().waitFor();
      const expected = user.forbidden === '/nowhere-needs-nothing' ? user.forbidden : user.landing;
      await page.waitForURL((url) => url.pathname === expected);
      if (user.username === 'admin') {
        // Old addresses lead to their pages now.
        for (const [from, to] of [['/factory', '/settings/sites'], ['/checklist', '/settings/plant'], ['/site-insights', '/'], ['/skills-360', '/skills']]) {
          await page.goto(service.origin + from);
          await page.waitForURL((url) => url.pathname === to);
        }
      }
      await signOut(page);
    }
  }));

async function fillTask(page: Page, title: string) {
  await page.getByLabel('Задача', { exact: true }).fill(title);
}

const dialog = (page: Page) => page.getByRole('dialog');

test('a dirty form holds links, organisation changes and history steps until the user confirms', () =>
  withStack(async ({ service, page }) => {
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await page.locator('.rail-nav').getByRole('link', { name: 'Карта процессов', exact: true }).click();
    await page.getByRole('heading', { name: 'Карта процессов' }).waitFor();
    await page.locator('.rail-nav').getByRole('link', { name: 'Задачи команды', exact: true }).click();
    await fillTask(page, 'Проверить ограждения станков');

    // A link to another section waits for the answer; cancel keeps the page and its input.
    await page.locator('.rail-nav').getByRole('link', { name: 'Стандарты работы', exact: true }).click();
    await dialog(page).getByRole('heading', { name: 'Остались несохранённые поля' }).waitFor();
    await dialog(page).getByText('Перейти в другой раздел без сохранения введённых полей?').waitFor();
    assert.equal(path(page), '/tasks');
    await dialog(page).getByRole('button', { name: 'Отмена' }).click();
    assert.equal(await page.getByLabel('Задача', { exact: true }).inputValue(), 'Проверить ограждения станков');

    // The organisation selector stays on the old organisation until confirmed.
    const selector = page.getByLabel('Текущее предприятие');
    await selector.selectOption({ label: 'ООО «КамаПрофМаш-Сервис»' });
    await dialog(page).getByText('Сменить предприятие без сохранения введённых полей?').waitFor();
    assert.equal(await selector.inputValue(), '1');
    await dialog(page).getByRole('button', { name: 'Отмена' }).click();
    assert.equal(await selector.inputValue(), '1');

    // A history step is undone and made again only on confirmation.
    await page.goBack();
    await dialog(page).getByText('Вернуться назад без сохранения введённых полей?').waitFor();
    assert.equal(path(page), '/tasks');
    await dialog(page).getByRole('button', { name: 'Перейти без сохранения полей' }).click();
    await page.getByRole('heading', { name: 'Карта процессов' }).waitFor();
    assert.equal(path(page), '/pipeline');

    // Back on a dirty form: a same-page anchor passes without a question, the organisation changes after confirmation.
    await page.locator('.rail-nav').getByRole('link', { name: 'Задачи команды', exact: true }).click();
    await fillTask(page, 'Сверить табель');
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.href = '#list';
      a.textContent = 'К списку';
      document.querySelector('[data-module-frame]')!.append(a);
    });
    await page.getByRole('link', { name: 'К списку' }).click();
    await page.waitForURL((url) => url.hash === '#list');
    assert.equal(await dialog(page).count(), 0);

    await selector.selectOption({ label: 'ООО «КамаПрофМаш-Сервис»' });
    await dialog(page).getByRole('button', { name: 'Перейти без сохранения полей' }).click();
    await page.waitForFunction(() => (document.querySelector('select[aria-label="Текущее предприятие"]') as HTMLSelectElement).value === '2');

    // A held link is followed once confirmed.
    await fillTask(page, 'Поверить манометры');
    await page.locator('.rail-nav').getByRole('link', { name: 'Карта процессов', exact: true }).click();
    await dialog(page).getByRole('button', { name: 'Перейти без сохранения полей' }).click();
    await page.getByRole('heading', { name: 'Карта процессов' }).waitFor();
    assert.equal(path(page), '/pipeline');
  }));

test('while a request is unanswered the leave dialog cannot proceed', () =>
  withStack(async ({ service, page }) => {
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await page.goto(`${service.origin}/tasks`);
    await fillTask(page, 'Заменить СОЖ на станке T02');
    // The task's request stays in flight until the dialog has been tried, however long that takes.
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route((url) => url.pathname === '/api/workplace-tasks/', async (route) => {
      if (route.request().method() === 'POST') await released;
      await route.fallback();
    });
    await page.getByRole('button', { name: 'Поставить задачу' }).click();
    await page.getByRole('button', { name: 'Сохраняем…' }).waitFor();

    await page.locator('.rail-nav').getByRole('link', { name: 'Карта процессов', exact: true }).click();
    await dialog(page).getByText('Запрос ещё отправляется. Дождитесь ответа, чтобы сохранить контекст операции.').waitFor();
    const proceed = dialog(page).getByRole('button', { name: 'Перейти без сохранения полей' });
    assert.equal(await proceed.isDisabled(), true);
    await proceed.click({ force: true });
    assert.equal(path(page), '/tasks');
    assert.equal(await dialog(page).count(), 1);
    await dialog(page).getByRole('button', { name: 'Отмена' }).click();

    // Once answered, the task is in the list and the page may be left freely.
    release();
    await page.getByText('Задача поставлена.').waitFor();
    await page.getByRole('cell', { name: 'Заменить СОЖ на станке T02' }).waitFor();
    await page.locator('.rail-nav').getByRole('link', { name: 'Карта процессов', exact: true }).click();
    await page.getByRole('heading', { name: 'Карта процессов' }).waitFor();
  }));

test('a site structure viewer without the organisation settings is guided through the plant set-up', () =>
  withStack(async ({ service, page }) => {
    // The master becomes a viewer of plant 1's structure (the demo has no such member).
    const db = openDatabase(service.dbPath);
    try {
      db.prepare(
        `INSERT INTO membership_sites (membership_id, list, permission, site_id)
         SELECT m.id, 'purpose:structure', '', 1 FROM memberships m JOIN users u ON u.id = m.user_id WHERE u.username = 'master'`,
      ).run();
      // The organisation hides attendance from the menu.
      db.prepare("INSERT INTO navigation_choices (organization_id, key, visible, updated_at) VALUES (1, 'navigation.attendance_team', 0, '2026-12-01T09:00:00Z')").run();
    } finally {
      db.close();
    }
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    await page.waitForURL((url) => url.pathname === '/floor');
    await page.locator('.rail-nav > .rail-group a', { hasText: 'Смены' }).waitFor();
    await page.waitForFunction(() => ![...document.querySelectorAll('.rail-nav > .rail-group a')].some((a) => a.textContent === 'Явка'));
    const labels = await menuLabels(page);
    assert.ok(labels.includes('Начало работы и обучение') && labels.includes('Настройки завода') && labels.includes('Оснастка'), labels.join());
    assert.ok(!labels.includes('Настройки предприятия'));
    // Hidden from the menu, still listed under all sections and reachable by its path.
    assert.ok((await page.locator('.rail-all a').allTextContents()).includes('Явка'));
    await page.goto(`${service.origin}/attendance`);
    await page.getByRole('heading', { name: 'Явка' }).waitFor();
    assert.equal(path(page), '/attendance');

    await page.locator('.rail-nav').getByRole('link', { name: 'Настройки завода' }).click();
    await page.waitForURL((url) => url.pathname === '/settings/sites');
    await page.getByText('Шаг 2').waitFor();
    await page.getByRole('heading', { name: 'Начало работы и обучение' }).waitFor();

    // Other settings pages stay closed.
    await page.goto(`${service.origin}/settings/plant`);
    await page.waitForURL((url) => url.pathname === '/floor');
  }));

test('on a narrow screen "/mobile" is the worker layout with its way back and bottom navigation', () =>
  withStack(async ({ service, page }) => {
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    await page.setViewportSize({ width: 600, height: 900 });
    await page.goto(`${service.origin}/mobile`);
    const back = page.getByRole('link', { name: 'Вернуться в платформу' });
    await back.waitFor();
    const bottom = page.getByRole('navigation', { name: 'Моё пространство' });
    assert.deepEqual(await bottom.getByRole('link').allTextContents(), [
      'Заказы и канбан', 'Задачи', 'Чаты', 'Сигналы', 'Смены', 'Явка', 'Компетенции',
    ]);
    await back.click();
    await page.waitForURL((url) => url.pathname === '/floor');

    // The narrow main layout: the menu opens as a drawer, Escape and the scrim close it.
    await page.getByRole('button', { name: 'Открыть меню' }).click();
    await page.locator('.drawer-open').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.drawer-open').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Открыть меню' }).click();
    await page.locator('.scrim').click({ position: { x: 550, y: 400 } });
    await page.locator('.drawer-open').waitFor({ state: 'detached' });
  }));
