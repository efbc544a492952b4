// The maintenance section of the equipment card in chromium against a fresh service: writes confirmed by
// their receipts, a rule refusal, and answers cut after commit that are kept, block and are settled once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { api, signIn, signOut, storedTokens, withStack, type Stack } from '../lib/ui.ts';

const SAVED = 'Запись ТО подтверждена.';

async function token(page: Page): Promise<string> {
  const t = await storedTokens(page);
  return (t.local.access ?? t.session.access)!;
}

async function list(stack: Stack, path: string): Promise<Record<string, unknown>[]> {
  const answer = await api(stack.service.origin, `${path}${path.includes('?') ? '&' : '?'}organization=1&page_size=200`, { token: await token(stack.page) });
  assert.equal(answer.status, 200, path);
  return answer.body!.results as Record<string, unknown>[];
}

/** Signs the master in and opens the card of the Haas lathe; returns its id and its motor-hour counter. */
async function openCard(stack: Stack): Promise<{ machine: number; counter: number }> {
  const { page, service } = stack;
  await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
  const machine = (await list(stack, '/api/equipment/')).find((m) => String(m.work_center_name).includes('Haas'))!.id as number;
  const counter = (await list(stack, `/api/equipment-counters/?equipment=${machine}`))[0]!.id as number;
  await page.goto(`${service.origin}/equipment?equipment=${machine}`);
  await page.getByRole('region', { name: 'Регламенты ТО' }).waitFor();
  return { machine, counter };
}

const status = (page: Page, text: string | RegExp) => page.getByRole('status').filter({ hasText: text }).waitFor();

async function addRegimen(page: Page, name: string, days: string) {
  const form = page.getByRole('region', { name: 'Регламенты ТО' });
  await form.getByLabel('Название').fill(name);
  await form.getByLabel('Интервал, дней').fill(days);
  await form.getByRole('button', { name: 'Добавить регламент' }).click();
}

async function addReading(page: Page, value: string) {
  const counters = page.getByRole('region', { name: 'Текущие показания счётчиков' });
  await counters.getByLabel('Показание', { exact: true }).fill(value);
  await counters.getByRole('button', { name: 'Записать показание' }).click();
}

const pendingWrites = (page: Page) => page.evaluate(() => Object.keys(sessionStorage).filter((k) => k.startsWith('qor:maintenance-write:')).length);

test('on the card a regimen is created, a fact closes the open task, a reading is recorded, a refused change clears its record', () =>
  withStack(async (stack) => {
    const { page } = stack;
    const { machine } = await openCard(stack);

    await addRegimen(page, 'Проверка СОЖ', '14');
    await status(page, SAVED);
    const regimens = page.getByRole('region', { name: 'Регламенты ТО' });
    await regimens.locator('tbody tr', { hasText: 'Проверка СОЖ' }).waitFor();

    const tasks = page.getByRole('region', { name: 'Задачи ТО' });
    await tasks.locator('tbody tr', { hasText: 'Ежемесячное ТО' }).getByText('открыта').waitFor();
    const facts = page.getByRole('region', { name: 'Факты обслуживания' });
    await facts.getByLabel('Регламент').selectOption({ label: 'Ежемесячное ТО' });
    await facts.getByLabel('Примечание').fill('Замена фильтра');
    await facts.getByRole('button', { name: 'Записать факт' }).click();
    await status(page, SAVED);
    await tasks.locator('tbody tr', { hasText: 'Ежемесячное ТО' }).getByText('завершена').waitFor();

    await addReading(page, '14000.5');
    await status(page, 'Показание подтверждено.');
    await page.getByRole('region', { name: 'Текущие показания счётчиков' }).getByText('14000,50').first().waitFor();

    await regimens.locator('tbody tr', { hasText: 'Проверка СОЖ' }).getByRole('button', { name: 'Изменить' }).click();
    await regimens.getByLabel('Интервал, дней').fill('');
    await regimens.getByRole('button', { name: 'Сохранить регламент' }).click();
    await status(page, /^Сервер подтвердил отсутствие изменений по исходной команде\. Исправьте ввод и сохраните снова; новый ключ появится только при новом сохранении\. Укажите интервал в днях или по счётчику\.$/);
    assert.equal(await pendingWrites(page), 0);
    assert.equal(await page.getByRole('button', { name: 'Проверить исходную команду ТО' }).count(), 0);
    const stored = (await list(stack, `/api/maintenance-regimens/?equipment=${machine}`)).find((r) => r.name === 'Проверка СОЖ')!;
    assert.equal(stored.calendar_days, 14);
  }));

test('a maintenance write and a reading whose answers are cut are kept, block, survive reload and sign-out, and are settled once', () =>
  withStack(async (stack) => {
    const { page, service } = stack;
    const { machine, counter } = await openCard(stack);
    // The work area asks before a reload while an original awaits its check; the sign-out asks about the kept reading.
    const questions: string[] = [];
    page.on('dialog', (dialog) => {
      if (dialog.type() === 'confirm') questions.push(dialog.message());
      void dialog.accept();
    });
    const regimensBefore = (await list(stack, `/api/maintenance-regimens/?equipment=${machine}`)).length;
    const readingsBefore = (await list(stack, `/api/equipment-counter-readings/?counter=${counter}`)).length;

    await service.addFault({ kind: 'cut', path: '/api/maintenance-regimens/', method: 'POST' });
    await addRegimen(page, 'После обрыва', '7');
    await status(page, 'Исход записи ТО неизвестен. Исходная команда сохранена; повторная отправка остановлена.');
    await addRegimen(page, 'Вторая запись', '7');
    await status(page, 'Сначала проверьте исходную запись ТО.');
    await page.reload();
    await page.getByRole('button', { name: 'Проверить исходную команду ТО' }).click();
    await status(page, 'Исходная команда подтверждена собственной квитанцией и свежим чтением. Повторная запись не отправлялась.');
    assert.equal(await pendingWrites(page), 0);
    const regimens = await list(stack, `/api/maintenance-regimens/?equipment=${machine}`);
    assert.equal(regimens.length, regimensBefore + 1);
    assert.deepEqual(regimens.filter((r) => String(r.name).startsWith('После') || r.name === 'Вторая запись').map((r) => r.name), ['После обрыва']);

    await service.addFault({ kind: 'cut', path: `/api/equipment-counters/${counter}/record/`, method: 'POST' });
    await addReading(page, '14100');
    await status(page, /^Результат показания пока не подтверждён\./);
    await addReading(page, '14200');
    await status(page, 'Сначала завершите исходное показание этого станка.');
    await page.reload();
    await page.getByRole('button', { name: 'Повторить исходное показание' }).waitFor();

    await signOut(page);
    assert.equal(questions.length, 1);
    assert.ok(questions[0]!.includes('Есть сохранённые показания счётчиков.'), questions[0]);
    await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
    await page.goto(`${service.origin}/equipment?equipment=${machine}`);
    await page.getByRole('button', { name: 'Повторить исходное показание' }).click();
    await status(page, 'Показание подтверждено.');
    await page.getByRole('button', { name: 'Повторить исходное показание' }).waitFor({ state: 'detached' });
    const readings = await list(stack, `/api/equipment-counter-readings/?counter=${counter}`);
    assert.equal(readings.length, readingsBefore + 1);
    assert.equal(readings[0]!.value, '14100.00');
  }));
