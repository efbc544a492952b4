// The command journal against the real service: answers lost after commit, page reloads,
// sign-out and sign-in, and two tabs. Runs on the test build of the UI (its test page).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { repoRoot } from '../lib/service.ts';
import { api, signIn, signOut, storedTokens, withStack, type Stack } from '../lib/ui.ts';

const testDist = join(repoRoot, 'ui', 'dist-test');
const shippedDist = join(repoRoot, 'ui', 'dist');
const POST = '/api/journal-probes/';
const LOST = 'Сервер не подтвердил результат отправки. Проверьте состояние операции перед повтором.';
const BUSY = 'Сначала проверьте исходную команду.';

async function notes(stack: Stack): Promise<{ text: string; command_id: string }[]> {
  const tokens = await storedTokens(stack.page);
  const answer = await api(stack.service.origin, `${POST}?organization=1`, { token: tokens.local.access! });
  assert.equal(answer.status, 200);
  return answer.body!.results as { text: string; command_id: string }[];
}

async function openTestPage(page: Page, origin: string, store: 'session' | 'local' = 'session') {
  await page.goto(`${origin}/test/journal`);
  await page.getByRole('heading', { name: 'Журнал команд: проверка' }).waitFor();
  await page.getByLabel('Журнал').selectOption(store);
}

async function send(page: Page, text: string) {
  await page.getByLabel('Текст').fill(text);
  await page.getByRole('button', { name: 'Отправить' }).click();
}

async function expectRefusal(page: Page, text: string) {
  await page.getByRole('alert').filter({ hasText: text }).waitFor();
}

async function check(page: Page) {
  const card = page.getByTestId('recovery-card');
  await card.getByRole('button', { name: 'Проверить исходную команду' }).click();
  await page.getByRole('status').filter({ hasText: /^Команда подтверждена: запись №\d+\.$/ }).waitFor();
  await card.waitFor({ state: 'detached' });
}

/** Sends one change whose answer is cut after commit; a second change in the same scope is refused. */
async function loseOne(stack: Stack, text: string) {
  await stack.service.addFault({ kind: 'cut', path: POST, method: 'POST' });
  await send(stack.page, text);
  await expectRefusal(stack.page, LOST);
  await stack.page.getByTestId('recovery-card').getByText(`Текст: ${text}`).waitFor();
  await send(stack.page, `${text} (вторая попытка)`);
  await expectRefusal(stack.page, BUSY);
}

test('the shipped UI build carries no test page', () => {
  if (!existsSync(shippedDist)) return;
  for (const name of readdirSync(join(shippedDist, 'assets'))) {
    assert.ok(!readFileSync(join(shippedDist, 'assets', name), 'utf8').includes('journal-probes'), name);
  }
});

test('changes whose answers were cut are kept, block their scope and are settled by the check, exactly once each', () =>
  withStack(
    async (stack) => {
      const { page, service } = stack;
      const N = 4;
      await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
      await openTestPage(page, service.origin);
      for (let i = 1; i <= N; i += 1) {
        await loseOne(stack, `Запись ${i}`);
        assert.equal((await notes(stack)).length, i, 'the cut change was applied once, the refused one not at all');
        await check(page);
      }

      // After a reload the record is still there and is settled the same way.
      await loseOne(stack, 'После перезагрузки');
      await page.reload();
      await openTestPage(page, service.origin);
      await check(page);

      // After sign-out and sign-in to the same account.
      await loseOne(stack, 'После выхода');
      await signOut(page);
      await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
      await openTestPage(page, service.origin);
      await page.getByTestId('recovery-card').getByText('Текст: После выхода').waitFor();
      await check(page);

      const applied = await notes(stack);
      assert.deepEqual(
        applied.map((n) => n.text),
        ['Запись 1', 'Запись 2', 'Запись 3', 'Запись 4', 'После перезагрузки', 'После выхода'],
      );
      assert.equal(new Set(applied.map((n) => n.command_id)).size, N + 2, 'no change applied twice');
      // A clean send still works once nothing is pending.
      await send(page, 'Без сбоя');
      await page.getByRole('status').filter({ hasText: /^Команда подтверждена/ }).waitFor();
      assert.equal((await notes(stack)).length, N + 3);
    },
    { uiDist: testDist },
  ));

test('two tabs posting in the same scope never send two open records', () =>
  withStack(
    async (stack) => {
      const { page, service, browser } = stack;
      await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
      const second = await browser.context.newPage();
      await openTestPage(page, service.origin, 'local');
      await openTestPage(second, service.origin, 'local');
      // A command stays unanswered until the other tab has answered its own press: refused, or sent as well.
      const held: (() => void)[] = [];
      let holding = true;
      await browser.context.route((url) => url.pathname === POST, async (route) => {
        if (holding && route.request().method() === 'POST') await new Promise<void>((release) => held.push(release));
        await route.fallback();
      });
      await Promise.all([send(page, 'Первая вкладка'), send(second, 'Вторая вкладка')]);
      const refused = (tab: Page) => tab.getByRole('alert').filter({ hasText: BUSY }).waitFor();
      const bothSent = (async () => {
        while (holding && held.length < 2) await new Promise((r) => setTimeout(r, 50));
      })();
      await Promise.race([refused(page), refused(second), bothSent]);
      holding = false;
      for (const release of held) release();
      const firstDone = page.getByRole('status').filter({ hasText: /^Команда подтверждена/ }).or(page.getByRole('alert'));
      const secondDone = second.getByRole('status').filter({ hasText: /^Команда подтверждена/ }).or(second.getByRole('alert'));
      await firstDone.first().waitFor();
      await secondDone.first().waitFor();
      const messages = [await firstDone.first().innerText(), await secondDone.first().innerText()];
      assert.equal(messages.filter((m) => m === BUSY).length, 1, messages.join(' | '));
      assert.equal((await notes(stack)).length, 1);
    },
    { uiDist: testDist },
  ));

test('sign-out with a ready offline action asks first; cancelling keeps the session and the queue, stock intents outlive the sign-out', () =>
  withStack(async ({ page, service }) => {
    await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
    const me = (await api(service.origin, '/api/me/', { token: (await storedTokens(page)).local.access! })).body as { id: number };
    const queueKey = `qor_offline_queue:${me.id}:1`;
    const stockKey = `qor-online-stock-intent:${me.id}:1:0f8fad5b-d9cb-469f-a165-70867728950e`;
    const stock = JSON.stringify({
      version: 1, actor: me.id, organization: 1, id: '0f8fad5b-d9cb-469f-a165-70867728950e', mode: 'inventory', attempts: 1,
      created: new Date().toISOString(),
      body: { organization: 1, warehouse: 3, bin: null, item: 4, counted_qty: '5', reason: 'Пересчёт', idempotency_key: '0f8fad5b-d9cb-469f-a165-70867728950e' },
    });
    await page.evaluate(([q, s, st]) => {
      localStorage.setItem(q, JSON.stringify([{ client_id: 'c-1', action_type: 'step_start', payload: { step: 1 }, created_at: new Date().toISOString(), device_label: 'tablet-rm', status: 'pending' }]));
      localStorage.setItem(s, st);
    }, [queueKey, stockKey, stock]);

    const questions: string[] = [];
    let answer = false;
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      void (answer ? dialog.accept() : dialog.dismiss());
    });
    const button = page.getByRole('button', { name: /^Выйти/ }).or(page.getByRole('menuitem', { name: /Выйти/ }));
    if (!(await button.first().isVisible())) await page.locator('button[aria-haspopup="menu"]').first().click();
    const asked = page.waitForEvent('dialog');
    await button.first().click();
    await asked;
    assert.equal(questions.length, 1);
    assert.match(questions[0], /^На устройстве для вашего аккаунта: к отправке 1; несовместимых записей 0\. При выходе /);
    assert.ok(questions[0].includes('Есть складские операции с неподтверждённым результатом.'));
    assert.notEqual(new URL(page.url()).pathname, '/login');
    assert.ok(await page.evaluate((q) => localStorage.getItem(q), queueKey));

    answer = true;
    await signOut(page);
    assert.equal(await page.evaluate((q) => localStorage.getItem(q), queueKey), null);
    assert.equal(await page.evaluate((s) => localStorage.getItem(s), stockKey), stock);
  }));
