import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { api, signIn, withStack } from '../lib/ui.ts';

const column = (page: Page, label: string) => page.locator('section.orders-column').filter({ has: page.getByRole('heading', { name: label, exact: true }) });
const stepRow = (page: Page, name: string) => page.locator('tr').filter({ has: page.getByRole('cell', { name, exact: true }) });

test('the master assigns, starts and finishes a step, and the board moves the order', () =>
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
    assert.ok(board.in_progress!.some((o) => o.number === 'ЗП-2026-0142'));
  }));
