// The worker's own commands beside the operations (shared-work participation, additional-task
// actions, routine meter readings) against a real dev-service: answers cut after commit are repeated
// under the same key and applied once; a stale task or reading is refused with nothing written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { startService, type RunningService } from '../lib/service.ts';
import type { Page } from 'playwright-core';
import { api, signIn, storedTokens, withStack } from '../lib/ui.ts';

const Q = '?organization=1';

async function withService(body: (service: RunningService, token: string) => Promise<void>) {
  const service = await startService();
  try {
    const signIn = await api(service.origin, '/api/auth/token/', { body: { username: 'worker', password: service.demoPassword } });
    assert.equal(signIn.status, 200);
    await body(service, signIn.body!.access as string);
  } catch (err) {
    (err as Error).message += `\n--- dev-service output ---\n${service.output().slice(-4000)}`;
    throw err;
  } finally {
    await service.stop();
  }
}

/** Sends a command whose answer is cut after commit: the caller sees no usable answer. */
async function sendCut(service: RunningService, token: string, path: string, body: unknown) {
  await service.addFault({ kind: 'cut', path: path.split('?')[0], method: 'POST', times: 1 });
  await assert.rejects(async () => {
    const res = await fetch(service.origin + path, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });
    JSON.parse(await res.text());
  });
  assert.equal(await armedRules(service), 0, 'the cut was spent on this one request');
  cuts += 1;
}

let cuts = 0;

async function armedRules(service: RunningService): Promise<number> {
  const res = await fetch(`${service.origin}/api/test/faults/`);
  return ((await res.json()) as { rules: unknown[] }).rules.length;
}

test('participation, additional-task and reading commands whose answers are cut apply once when repeated under their keys', () =>
  withService(async (service, token) => {
    const get = async (path: string) => (await api(service.origin, path, { token })).body!;
    const post = (path: string, body: unknown) => api(service.origin, path, { token, body });

    // Shared work: start, cut; the same key again is the one participation.
    const work = ((await get(`/api/my-manual-work/${Q}`)).tasks as any[])[0];
    const start = { action: 'start', idempotency_key: randomUUID() };
    const participation = `/api/manual-works/${work.work_id}/participation/${Q}`;
    await sendCut(service, token, participation, start);
    const receipt = await api(service.origin, `/api/manual-participation-commands/${start.idempotency_key}/${Q}`, { token });
    assert.equal(receipt.status, 200);
    assert.equal(receipt.body!.status, 'in_progress');
    const repeat = await post(participation, start);
    assert.deepEqual([repeat.status, repeat.body!.repeated, repeat.body!.status], [200, true, 'in_progress']);
    assert.equal((await post(participation, { action: 'start', idempotency_key: randomUUID() })).status, 409, 'one participation per worker and work');
    assert.equal(((await get(`/api/my-manual-work/${Q}`)).tasks as any[])[0].participation_status, 'in_progress');

    // Additional task: start, cut; the same key and updated_at again is answered from the first application.
    const task = ((await get(`/api/me/additional-tasks/${Q}`)).items as any[]).find((t) => t.status === 'open' && Date.parse(t.scheduled_start) <= Date.now());
    const action = { action: 'start', client_id: randomUUID(), expected_updated_at: task.updated_at };
    const timed = `/api/workplace-tasks/${task.id}/timed-action/${Q}`;
    await sendCut(service, token, timed, action);
    const again = await post(timed, action);
    assert.deepEqual([again.status, again.body!.repeated, again.body!.status], [200, true, 'doing']);
    const stale = await post(timed, { ...action, action: 'finish', client_id: randomUUID() });
    assert.equal(stale.status, 409, 'the updated_at seen before the start is stale');
    const finished = await post(timed, { action: 'finish', client_id: randomUUID(), expected_updated_at: again.body!.updated_at });
    assert.equal(finished.body!.status, 'done');

    // Routine reading: cut, repeated once; a reading against the old latest reading is refused.
    const meter = ((await get(`/api/me/equipment-routine-meters/${Q}`)).results as any[]).find((m) => m.can_record_routine);
    const reading = { value: '14000.25', measured_at: new Date().toISOString(), command_key: randomUUID(), expected_latest_reading: meter.latest_reading };
    const meterPath = `/api/equipment-routine-meters/${meter.equipment}/${Q}`;
    await sendCut(service, token, meterPath, reading);
    const readAgain = await post(meterPath, reading);
    assert.deepEqual([readAgain.status, readAgain.body!.repeated, readAgain.body!.value], [201, true, '14000.25']);
    const staleReading = await post(meterPath, { ...reading, value: '14001', command_key: randomUUID() });
    assert.deepEqual([staleReading.status, staleReading.body!.reason], [409, 'stale_latest_reading']);
    const after = await get(meterPath);
    assert.deepEqual([after.latest_reading, after.value], [readAgain.body!.reading, '14000.25']);

    assert.equal(cuts, 3);
  }));

// ---- in the browser, through the worker workspace -----------------------------------------------


async function openCard(page: Page, origin: string, title: string) {
  await page.goto(`${origin}/mobile`);
  await page.getByRole('heading', { name: 'Мои операции' }).waitFor();
  await page.getByRole('region', { name: 'Мои операции' }).getByRole('button', { name: new RegExp(`· ${title}$`) }).click();
  await page.getByTestId('step-extras').waitFor();
}

for (const [layout, viewport] of [['narrow', { width: 390, height: 844 }], ['desktop', { width: 1280, height: 800 }]] as const) {
  test(`${layout}: in the workspace, a reading, an additional task and a participation whose answers are cut are settled once`, () =>
    withStack(async ({ page, service }) => {
      await signIn(page, service.origin, 'worker', service.demoPassword, 'Иван Петров');
      const tokens = await storedTokens(page);
      const token = (tokens.local.access ?? tokens.session.access)!;
      const get = async (path: string) => (await api(service.origin, path, { token })).body!;

      // A routine reading of the step's machine: cut, kept over a reload, repeated once.
      await openCard(page, service.origin, 'Токарная чистовая');
      const meter = ((await get(`/api/me/equipment-routine-meters/${Q}`)).results as any[]).find((m) => m.cadence_state === 'due');
      const row = page.getByTestId(`routine-meter-${meter.equipment}`);
      await service.addFault({ kind: 'cut', path: `/api/equipment-routine-meters/${meter.equipment}/`, method: 'POST' });
      await row.getByLabel('Показание, ч').fill('13200,5');
      await row.getByRole('button', { name: 'Записать показание' }).click();
      await row.getByText('Результат показания пока не подтверждён.', { exact: false }).first().waitFor();
      await page.reload();
      await openCard(page, service.origin, 'Токарная чистовая');
      await row.getByRole('button', { name: 'Повторить исходное показание' }).click();
      await row.getByText('Показание подтверждено.').waitFor();
      const after = await get(`/api/equipment-routine-meters/${meter.equipment}/${Q}`);
      assert.equal(after.value, '13200.50');
      const counter = ((await get(`/api/equipment-counters/${Q}&equipment=${meter.equipment}`)).results as any[]).find((c) => c.counter_type === 'motor_hours');
      const readings = await get(`/api/equipment-counter-readings/${Q}&counter=${counter.id}&page_size=200`);
      assert.equal((readings.results as any[]).filter((r) => r.value === '13200.50').length, 1, 'the reading was recorded once');

      // A machine stop whose answer is cut: kept on the device and settled by reconciliation, recorded once.
      const machine = page.getByRole('region', { name: 'Станок операции' });
      await machine.getByLabel('Причина остановки').fill('Нет заготовок');
      await service.addFault({ kind: 'cut', path: '/api/me/machine-observations/', method: 'POST' });
      await machine.getByRole('button', { name: 'Станок остановлен' }).click();
      await machine.getByText('Исход действия станка неизвестен. Данные сохранены для явного повтора.').waitFor();
      await machine.getByRole('button', { name: 'Сверить просроченную попытку' }).click();
      await machine.getByText('Сервер подтвердил исходное действие.').waitFor();
      await machine.getByText(/Последнее наблюдение: остановлен .* Нет заготовок/).waitFor();
      const observed = await get(`/api/me/worker-tasks/${Number(new URL(page.url()).searchParams.get('task'))}/machine/${Q}`);
      assert.equal((observed.observations as unknown[]).length, 1, 'the stop was recorded once');

      // A self-check that needs a photo and a signature, sent as form data.
      const checks = page.getByRole('region', { name: 'Проверки назначенной операции' });
      await checks.getByRole('button', { name: 'Шероховатость посадочной шейки' }).click();
      await checks.getByRole('button', { name: 'Пройден' }).click();
      await checks.getByText('Подтвердите критерии, подпись и требуемое фото.').waitFor();
      await checks.getByLabel('Ra не более 1,6').check();
      await checks.getByLabel('Подтверждаю результат от своего имени').check();
      await checks.getByLabel('Фото результата, до 20 МБ').setInputFiles({ name: 'шейка.jpg', mimeType: 'image/jpeg', buffer: Buffer.alloc(300_000, 7) });
      await checks.getByLabel('Измерения, по одному на строку').fill('Ra 1,2\n\n Ra 1,3 ');
      await checks.getByRole('button', { name: 'Пройден' }).click();
      await checks.getByText('Результат контроля сохранён.').waitFor();
      const stepId = Number(new URL(page.url()).searchParams.get('task'));
      const gate = ((await get(`/api/me/worker-tasks/${stepId}/extras/${Q}`)).self_checks as any[]).find((g) => g.require_photo);
      assert.equal(gate.confirmed, true);
      await checks.getByRole('button', { name: 'Ввести следующий результат' }).click();

      // Documents: a STEP model previewed, a picture downloaded under its title as a safe file name.
      await page.getByTestId('document-engineering-6').getByRole('button', { name: 'Просмотр' }).click();
      await page.locator('.worker-preview').getByRole('button', { name: 'Общий вид' }).waitFor({ timeout: 30_000 });
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.getByTestId('document-engineering-1').getByRole('button', { name: 'Скачать' }).click(),
      ]);
      assert.equal(download.suggestedFilename(), 'Эскиз вала 40×220.png');
      const bytes = readFileSync((await download.path())!);
      assert.deepEqual([...bytes.subarray(1, 4)], [...Buffer.from('PNG')]);

      await page.getByRole('button', { name: 'Закрыть карточку' }).click();

      // An additional task: the cut start is repeated with the same key.
      await page.getByRole('tab', { name: 'Дополнительные поручения' }).click();
      const task = ((await get(`/api/me/additional-tasks/${Q}`)).items as any[]).find((t) => t.status === 'open' && Date.parse(t.scheduled_start) <= Date.now());
      const card = page.getByTestId(`additional-task-${task.id}`);
      await service.addFault({ kind: 'cut', path: `/api/workplace-tasks/${task.id}/timed-action/`, method: 'POST' });
      await card.getByRole('button', { name: 'Начать поручение' }).click();
      await card.getByText('Действие не подтверждено. Повтор использует тот же ключ.').waitFor();
      await card.getByRole('button', { name: 'Начать поручение' }).click();
      await card.getByRole('button', { name: 'Завершить поручение' }).waitFor();
      const doing = ((await get(`/api/me/additional-tasks/${Q}&task=${task.id}`)).items as any[])[0];
      assert.equal(doing.status, 'doing');

      // Shared work: the cut start is held in the tab and confirmed by its receipt, never sent twice.
      await page.getByRole('tab', { name: 'Отдельные работы плана' }).click();
      const work = ((await get(`/api/my-manual-work/${Q}`)).tasks as any[])[0];
      const shared = page.getByRole('region', { name: 'Отдельные работы плана' });
      await service.addFault({ kind: 'cut', path: `/api/manual-works/${work.work_id}/participation/`, method: 'POST' });
      await shared.getByRole('button', { name: 'Начать участие' }).click();
      await shared.getByRole('button', { name: 'Проверить прежнюю команду' }).click();
      await shared.getByText('Сервер подтвердил прежнее действие.').waitFor();
      await shared.getByText('Вы участвуете', { exact: false }).waitFor();
      assert.equal(((await get(`/api/my-manual-work/${Q}`)).tasks as any[])[0].participation_status, 'in_progress');
      const rules = (await (await fetch(`${service.origin}/api/test/faults/`)).json()) as { rules: unknown[] };
      assert.equal(rules.rules.length, 0, 'each cut was spent on one request');
    }, { viewport }));
}

test('a participation held unconfirmed in one tab does not block another tab of the same worker', () =>
  withStack(async ({ page, browser, service }) => {
    await signIn(page, service.origin, 'worker', service.demoPassword, 'Иван Петров');
    const tokens = await storedTokens(page);
    const token = (tokens.local.access ?? tokens.session.access)!;
    const work = ((await api(service.origin, `/api/my-manual-work/${Q}`, { token })).body!.tasks as any[])[0];
    const sharedOf = async (p: Page) => {
      await p.goto(`${service.origin}/mobile`);
      await p.getByRole('tab', { name: 'Отдельные работы плана' }).click();
      return p.getByRole('region', { name: 'Отдельные работы плана' });
    };

    // The first tab's start is applied but its answer is cut: the tab holds the command.
    const first = await sharedOf(page);
    await service.addFault({ kind: 'cut', path: `/api/manual-works/${work.work_id}/participation/`, method: 'POST', times: 1 });
    await first.getByRole('button', { name: 'Начать участие' }).click();
    await first.getByRole('button', { name: 'Проверить прежнюю команду' }).waitFor();
    assert.ok(await first.getByRole('button', { name: /участие/ }).first().isDisabled(), 'a new action waits in the holding tab');

    // The second tab keeps its own session storage and finishes the participation.
    const second = await sharedOf(await browser.context.newPage());
    await second.getByRole('button', { name: 'Завершить моё участие' }).click();
    await second.getByText('Ваше участие завершено. Общая работа осталась одной задачей.').waitFor();

    // The first tab still holds its start until its receipt is read.
    await first.getByRole('button', { name: 'Проверить прежнюю команду' }).click();
    await first.getByText('Сервер подтвердил прежнее действие.').waitFor();
    const after = ((await api(service.origin, `/api/my-manual-work/${Q}`, { token })).body!.tasks as any[])[0];
    assert.equal(after.participation_status, 'done');
  }, { viewport: { width: 390, height: 844 } }));
