import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { openDatabase } from '../../dev-service/src/db/database.ts';
import type { RunningService } from '../lib/service.ts';
import { api, signIn, signOut, withStack } from '../lib/ui.ts';

const ROUTE = 'Участок сборки редукторов → Испытательный стенд · Тележка · 10 мин';
const UNANSWERED = 'Результат команды не подтверждён. Она сохранена на устройстве для повтора с тем же ключом; новую команду не отправляйте.';
const SAME_TARGET = 'Для этой партии или этапа сохранён неизвестный результат. Используйте повтор исходной команды.';

function query<T>(service: RunningService, sql: string, ...args: unknown[]): T {
  const db = openDatabase(service.dbPath);
  try {
    return db.prepare(sql).get(...args) as T;
  } finally {
    db.close();
  }
}
const orderId = (service: RunningService, number: string) => query<{ id: number }>(service, 'SELECT id FROM production_orders WHERE number = ?', number).id;
const transfersOf = (service: RunningService, codes: string[]) => query<{ n: number }>(service,
  `SELECT COUNT(*) AS n FROM internal_transfers t JOIN order_lots l ON l.id = t.lot_id WHERE l.code IN (${codes.map(() => '?').join(',')})`, ...codes).n;
const pullBatches = (service: RunningService) => query<{ n: number }>(service, 'SELECT COUNT(*) AS n FROM pull_batches').n;

const lots = (page: Page) => page.getByRole('region', { name: 'Внутренняя логистика партий' });
const recovery = (page: Page) => page.getByTestId('recovery-card');

async function fillTransfer(page: Page, lot: string, qty: string, notes: string) {
  const section = lots(page);
  await section.getByLabel('Партия').selectOption({ label: `${lot} · 6 · Годное` });
  await section.getByLabel('Маршрут').selectOption({ label: ROUTE });
  await section.getByLabel('Количество').fill(qty);
  await section.getByLabel('Примечание').fill(notes);
}

async function pull(page: Page) {
  await lots(page).getByRole('listitem', { name: /^Разрешение следующей партии · / }).getByRole('button', { name: 'Разрешить следующую партию' }).click();
}

const cut = (path: string) => ({ kind: 'cut' as const, path, method: 'POST', times: 1 });

test('transfers and pulls whose answers are cut stay on the recovery card, block their lot or step, and the repeat settles each once', () =>
  withStack(async ({ service, page }) => {
    const origin = service.origin;
    const running = orderId(service, 'ЗП-2026-0141');
    const queued = orderId(service, 'ЗП-2026-0142');
    const token = (await api(origin, '/api/auth/token/', { body: { username: 'master', password: service.demoPassword } })).body!.access as string;
    const queuedStep = query<{ id: number }>(service, 'SELECT id FROM order_steps WHERE order_id = ? ORDER BY position', queued).id;
    assert.equal((await api(origin, `/api/order-steps/${queuedStep}/start/?organization=1`, { method: 'POST', token })).status, 200);
    const runningStep = query<{ id: number }>(service, "SELECT id FROM order_steps WHERE order_id = ? AND status = 'in_progress'", running).id;
    const sentLots = ['Л-0141-03', 'Л-0141-04'];
    const before = transfersOf(service, sentLots);
    assert.equal(before, 0);

    const questions: string[] = [];
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      void dialog.accept();
    });
    await signIn(page, origin, 'master', service.demoPassword, 'Сергей Волков');
    await page.goto(`${origin}/orders/${running}`);
    await lots(page).getByText('Л-0141-01 · Участок сборки редукторов → Испытательный стенд · 6').waitFor();
    const stored = (n: number) => page.waitForFunction((count) => document.querySelectorAll('[data-testid="recovery-card"] li').length === count, n);

    // Two transfers and a pull of this order, each answer cut after the service committed it.
    for (const [i, lot] of sentLots.entries()) {
      await service.addFault(cut('/api/internal-transfers/'));
      await fillTransfer(page, lot, '6', '\u00a0на обкатку ');
      await lots(page).getByRole('button', { name: 'Передать в путь' }).click();
      await stored(i + 1);
      await lots(page).getByRole('alert').filter({ hasText: UNANSWERED }).waitFor();
    }
    await service.addFault(cut(`/api/order-steps/${runningStep}/authorize-pull-batch/`));
    await pull(page);
    await stored(3);
    // And a pull of another order.
    await page.goto(`${origin}/orders/${queued}`);
    await service.addFault(cut(`/api/order-steps/${queuedStep}/authorize-pull-batch/`));
    await pull(page);
    await lots(page).getByRole('alert').filter({ hasText: UNANSWERED }).waitFor();
    await stored(4);

    const items = () => recovery(page).getByRole('listitem');
    const expectCard = async () => {
      await recovery(page).getByRole('heading', { name: 'Есть неподтверждённые команды' }).waitFor();
      await recovery(page).getByText(`Передача партии в путь · заказ №${running}`).first().waitFor();
      assert.equal(await items().count(), 4);
      assert.equal(await recovery(page).getByText(/^Разрешение следующей партии · заказ №/).count(), 2);
      assert.equal(await recovery(page).getByText(/Примечание: на обкатку\.$/).count(), 2);
    };
    await expectCard();
    // The service applied each command exactly once.
    assert.equal(transfersOf(service, sentLots), 2);
    assert.equal(pullBatches(service), 2);

    // The stored commands survive a reload and signing in again, and keep blocking their lot and step.
    await page.goto(`${origin}/orders/${running}`);
    await expectCard();
    await signOut(page);
    assert.match(questions.join('\n'), /команды партий заказа/);
    await signIn(page, origin, 'master', service.demoPassword, 'Сергей Волков');
    await page.goto(`${origin}/orders/${running}`);
    await expectCard();
    await fillTransfer(page, 'Л-0141-03', '6', '');
    await lots(page).getByRole('button', { name: 'Передать в путь' }).click();
    await lots(page).getByRole('alert').filter({ hasText: SAME_TARGET }).waitFor();
    await pull(page);
    await lots(page).getByRole('alert').filter({ hasText: SAME_TARGET }).last().waitFor();
    assert.equal(transfersOf(service, sentLots), 2);
    assert.equal(pullBatches(service), 2);

    // Each repeat settles its command with the same key; nothing is applied twice.
    for (let left = 4; left > 0; left -= 1) {
      await items().first().getByRole('button', { name: 'Повторить исходную команду' }).click();
      await stored(left - 1);
    }
    await recovery(page).waitFor({ state: 'detached' });
    await lots(page).getByRole('status').filter({ hasText: 'Разрешение партии подтверждено: 2; всего разрешено 2. Карточка заказа и списки партий перечитаны.' }).waitFor();
    assert.equal(transfersOf(service, sentLots), 2);
    assert.equal(pullBatches(service), 2);
    const card = (await api(origin, `/api/orders/${running}/?organization=1`, { token })).body as { steps: { id: number; pull_authorized_qty: string }[] };
    assert.equal(card.steps.find((s) => s.id === runningStep)!.pull_authorized_qty, '5');
    await lots(page).getByText('Л-0141-03 · Участок сборки редукторов → Испытательный стенд · 6').waitFor();

    await page.reload();
    await lots(page).getByText('Л-0141-04 · Участок сборки редукторов → Испытательный стенд · 6').waitFor();
    assert.equal(await recovery(page).count(), 0);
  }));

test('two tabs sending one lot make one transfer; a legacy order shows its lots with the notice', () =>
  withStack(async ({ service, page, browser }) => {
    const origin = service.origin;
    const running = orderId(service, 'ЗП-2026-0141');
    await signIn(page, origin, 'master', service.demoPassword, 'Сергей Волков');
    const second = await browser.context.newPage();
    for (const tab of [page, second]) {
      await tab.goto(`${origin}/orders/${running}`);
      await lots(tab).getByText('Л-0141-01 · Участок сборки редукторов → Испытательный стенд · 6').waitFor();
      await fillTransfer(tab, 'Л-0141-03', '6', '');
    }
    // The first answer is held, so that the second tab presses while the first holds the lot.
    await service.addFault({ kind: 'delay', path: '/api/internal-transfers/', method: 'POST', delay_ms: 1500, times: 1 });
    await Promise.all([
      lots(page).getByRole('button', { name: 'Передать в путь' }).click(),
      lots(second).getByRole('button', { name: 'Передать в путь' }).click(),
    ]);
    // Whichever tab took the lock first sends; the other waits, then is refused.
    const outcome = async (tab: Page) => {
      const shown = lots(tab).locator('p[role="status"], p[role="alert"]').filter({ hasText: /Передача партии подтверждена|Передать можно не больше|неизвестный результат/ });
      await shown.first().waitFor();
      return shown.first().innerText();
    };
    const texts = await Promise.all([outcome(page), outcome(second)]);
    const confirmed = texts.filter((t) => t.startsWith('Передача партии подтверждена сервером. Приёмка выполняется отдельно.'));
    assert.equal(confirmed.length, 1, texts.join(' | '));
    assert.match(texts.find((t) => !confirmed.includes(t))!, /^(Передать можно не больше остатка партии: 0\.|Для этой партии или этапа сохранён неизвестный результат)/);
    assert.equal(transfersOf(service, ['Л-0141-03']), 1);
    // The refused second command left nothing to recover.
    assert.equal(await recovery(second).count(), 0);
    await second.close();

    // A carried-over order says that its lots are not full facts of this ledger.
    await page.goto(`${origin}/orders/${orderId(service, 'ЗП-2025-0907')}`);
    await page.getByText('Исторический заказ: количественная прослеживаемость ограничена прежней моделью. Не считайте его партии полноценным native-фактом.').waitFor();
    await lots(page).getByText('Л-0907-01 · Участок сборки редукторов → Испытательный стенд · 8').waitFor();
  }));
