import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Locator, Page } from 'playwright-core';
import { api, signIn, withStack } from '../lib/ui.ts';

const section = (page: Page, heading: string) => page.locator('section').filter({ has: page.getByRole('heading', { name: heading }) });
const journalCount = async (page: Page) =>
  Number(/· (\d+) записей/.exec((await page.getByRole('heading', { name: /^Журнал движений/ }).textContent()) ?? '')?.[1]);

async function token(origin: string, username: string, password: string): Promise<string> {
  const res = await api(origin, '/api/auth/token/', { body: { username, password } });
  return res.body!.access as string;
}

/** Physical quantity of an item over the organisation, as the service reports it. */
async function physical(origin: string, access: string, code: string): Promise<string> {
  const res = await api(origin, '/api/stock-balances/availability/?organization=1', { token: access });
  const rows = res.body!.rows as { item_codes: string[]; physical_qty: string }[];
  return rows.find((r) => r.item_codes[0] === code)!.physical_qty;
}

interface Posting {
  warehouse: string;
  item: string;
  kind: string;
  bin?: string;
  qty: string;
  reference: string;
  supplier?: string;
  order?: string;
  issue?: RegExp;
  lot?: RegExp;
}

async function fillPosting(form: Locator, p: Posting): Promise<void> {
  await form.getByLabel('Склад').selectOption({ label: p.warehouse });
  await form.getByLabel('Номенклатура').selectOption({ label: p.item });
  await form.getByLabel('Операция').selectOption({ label: p.kind });
  if (p.bin) await form.getByLabel('Место хранения').selectOption({ label: p.bin });
  if (p.supplier) await form.getByLabel('Поставщик (необязательно)').selectOption({ label: p.supplier });
  if (p.order) await form.getByLabel('Производственный заказ').selectOption({ label: p.order });
  if (p.issue) {
    const option = form.getByLabel('Исходная выдача').locator('option').filter({ hasText: p.issue }).first();
    await option.waitFor({ state: 'attached' });
    await form.getByLabel('Исходная выдача').selectOption({ label: (await option.textContent())! });
  }
  if (p.lot) {
    const option = form.getByLabel('Партия после ОТК').locator('option').filter({ hasText: p.lot }).first();
    await option.waitFor({ state: 'attached' });
    await form.getByLabel('Партия после ОТК').selectOption({ label: (await option.textContent())! });
  }
  await form.getByLabel('Количество').fill(p.qty);
  await form.getByLabel('Основание / документ').fill(p.reference);
}

test('a storekeeper posts each of the five kinds and sees the journal and balances change', () =>
  withStack(async ({ service, page }) => {
    const access = await token(service.origin, 'admin', service.demoPassword);
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await page.goto(`${service.origin}/materials`);
    const form = section(page, 'Провести складскую операцию');
    await form.getByRole('button', { name: 'Провести' }).waitFor();

    const cases: [Posting, string, string][] = [
      [{ warehouse: 'Центральный склад', item: 'Круг 45 ф60 ГОСТ 2590-2006 (кг)', kind: 'Приход', bin: 'A-01-1 · Ячейка A-01-1', qty: '10.250', reference: 'УПД №1', supplier: 'ООО «Металлоторг»' }, 'KR45-60', '10.250'],
      [{ warehouse: 'Центральный склад', item: 'Круг 45 ф60 ГОСТ 2590-2006 (кг)', kind: 'Выдача', bin: 'A-01-1 · Ячейка A-01-1', qty: '4', reference: 'Требование №2', order: 'ЗП-2026-0141' }, 'KR45-60', '-4'],
      [{ warehouse: 'Центральный склад', item: 'Круг 45 ф60 ГОСТ 2590-2006 (кг)', kind: 'Возврат', bin: 'A-01-1 · Ячейка A-01-1', qty: '1.5', reference: 'Возврат №3', order: 'ЗП-2026-0141', issue: /· 4 · Требование №2/ }, 'KR45-60', '1.5'],
      [{ warehouse: 'Центральный склад', item: 'Масло индустриальное И-40А (л)', kind: 'Списание', bin: 'C-01-1 · Ячейка C-01-1', qty: '0.5', reference: 'Акт №4' }, 'OIL-I40A', '-0.5'],
      [{ warehouse: 'Склад готовой продукции', item: 'Редуктор цилиндрический РЦ-125 (шт)', kind: 'Приход готовой продукции', bin: 'GP-1 · Место GP-1', qty: '2', reference: 'Сдаточная №5', lot: /П-0141-01/ }, 'RC-125', '2'],
    ];
    for (const [posting, code, delta] of cases) {
      const before = await physical(service.origin, access, code);
      const count = await journalCount(page);
      await fillPosting(form, posting);
      await form.getByRole('button', { name: 'Провести' }).click();
      await form.getByText('Операция подтверждена.').waitFor();
      await page.getByRole('heading', { name: `Журнал движений · ${count + 1} записей` }).waitFor();
      const after = await physical(service.origin, access, code);
      assert.equal(Math.round((Number(after) - Number(before)) * 1000), Math.round(Number(delta) * 1000), `${posting.kind}: balance`);
      await page.getByRole('list', { name: 'Журнал движений' }).getByText(new RegExp(`^${posting.kind} · `)).first().waitFor();
    }
    const lot = await api(service.origin, '/api/stock-movements/?organization=1&kind=finished_receipt', { token: access });
    assert.equal((lot.body!.results as { order: number | null }[])[0]!.order !== null, true);
  }));

test('a hold is put, released, rejected and partly disposed', () =>
  withStack(async ({ service, page }) => {
    const access = await token(service.origin, 'admin', service.demoPassword);
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await page.goto(`${service.origin}/materials`);
    const holds = section(page, 'Карантин и блокировки ОТК');
    const create = holds.locator('form');
    const put = async (qty: string, reason: string) => {
      await create.getByLabel('Склад').selectOption({ label: 'Центральный склад' });
      await create.getByLabel('Материал').selectOption({ label: 'Болт М10×35 ГОСТ 7798-70 (шт)' });
      await create.getByLabel('Количество').fill(qty);
      await create.getByLabel('Причина').fill(reason);
      await create.getByLabel('Источник / партия').fill('Партия 9');
      await create.getByRole('button', { name: 'Поставить на контроль' }).click();
      const card = holds.getByRole('listitem', { name: `Карантин · Болт М10×35 ГОСТ 7798-70 · ${qty}` });
      await card.waitFor();
      return card;
    };
    const released = await put('5', 'Ржавчина');
    await released.getByRole('button', { name: 'ОТК: разрешить' }).click();
    await released.getByRole('alert').filter({ hasText: 'Укажите основание решения ОТК.' }).waitFor();
    await released.getByLabel('Основание решения').fill('Зачищено');
    await released.getByRole('button', { name: 'ОТК: разрешить' }).click();
    await holds.getByRole('listitem', { name: 'Разрешено ОТК · Болт М10×35 ГОСТ 7798-70 · 5' }).waitFor();

    const rejected = await put('12', 'Сорвана резьба');
    await rejected.getByLabel('Основание решения').fill('Брак подтверждён');
    await rejected.getByRole('button', { name: 'ОТК: отклонить' }).click();
    const card = holds.getByRole('listitem', { name: 'Отклонено ОТК · Болт М10×35 ГОСТ 7798-70 · 12' });
    await card.waitFor();
    const before = await physical(service.origin, access, 'BOLT-M10x35');
    await card.getByLabel('Количество списания').fill('4.5');
    await card.getByLabel('Основание решения').fill('Акт о браке №20');
    await card.getByLabel('Списать из места').selectOption({ label: 'B-04-1 · Ячейка B-04-1' });
    await card.getByRole('button', { name: 'Оформить списание' }).click();
    await card.getByText(/disposition: 4,5$/).waitFor();
    const after = await physical(service.origin, access, 'BOLT-M10x35');
    assert.equal(Math.round((Number(before) - Number(after)) * 1000), 4500);
    await card.getByRole('button', { name: 'Оформить списание' }).waitFor();
  }));

test('a plant-limited storekeeper sees only their plant; another plant is refused', () =>
  withStack(async ({ service, page }) => {
    await signIn(page, service.origin, 'site-storekeeper', service.demoPassword, 'Тимур Галиев');
    await page.goto(`${service.origin}/site-materials?site=1`);
    await page.getByText('Выбранный завод · материалы и разрешённые складские действия. Перемещения, импорт и интеграция 1С здесь недоступны.').waitFor();
    const journal = page.getByRole('list', { name: 'Журнал движений' });
    await journal.waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Провести складскую операцию' }).count(), 0);
    const text = await page.locator('.materials-page').innerText();
    assert.match(text, /Центральный склад/);
    assert.doesNotMatch(text, /Склад материалов/); // the warehouse of plant 2
    assert.deepEqual(await page.getByLabel('Завод').locator('option').allTextContents(), ['Завод №1']);
    // The plant's needs are recalculated by a plant command, confirmed by its receipt and the list read afresh.
    await page.getByRole('button', { name: 'Пересчитать' }).click();
    await page.getByText('Операция подтверждена собственной квитанцией и повторным чтением.').waitFor();
    await page.getByText(/ · версия 2$/).first().waitFor();
    await page.goto(`${service.origin}/site-materials?site=2`);
    await page.getByText('Материалы выбранного завода недоступны. Выберите доступный завод.').waitFor();
  }));

test('a user with only the quality purpose sees only the holds', () =>
  withStack(async ({ service, page }) => {
    const requests: string[] = [];
    page.on('request', (r) => r.url().includes('/api/') && requests.push(new URL(r.url()).pathname));
    await signIn(page, service.origin, 'inspector', service.demoPassword, 'Елена Соколова');
    await page.goto(`${service.origin}/site-materials?site=1`);
    await page.getByText('Выбранный завод · решения ОТК. Перемещения, импорт и интеграция 1С здесь недоступны.').waitFor();
    await page.getByRole('listitem', { name: /^Карантин · Подшипник 6208-2RS/ }).waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Провести складскую операцию' }).count(), 0);
    assert.equal(await page.getByRole('heading', { name: /^Журнал движений/ }).count(), 0);
    assert.equal(await page.getByRole('heading', { name: 'Единая обеспеченность материалов' }).count(), 0);
    const materialsReads = requests.filter((p) => /^\/api\/(stock-|warehouse|procurement-|suppliers|orders)/.test(p));
    assert.deepEqual([...new Set(materialsReads)], ['/api/stock-holds/']);

    // The inspector's decision goes as a plant command and is confirmed by its receipt and a fresh read of the hold.
    const hold = page.getByRole('listitem', { name: /^Карантин · Подшипник 6208-2RS/ });
    await hold.getByLabel('Основание решения').fill('Повторная проверка без замечаний');
    await hold.getByRole('button', { name: 'ОТК: разрешить' }).click();
    await page.getByText('Операция подтверждена собственной квитанцией и повторным чтением.').waitFor();
    await page.getByRole('listitem', { name: /^Разрешено ОТК · Подшипник 6208-2RS/ }).waitFor();
  }));

test('a posting whose answer is cut is kept for its check, blocks new postings and changes the balance once', () =>
  withStack(async ({ service, page }) => {
    const access = await token(service.origin, 'admin', service.demoPassword);
    await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
    await page.goto(`${service.origin}/materials`);
    const form = section(page, 'Провести складскую операцию');
    await form.getByRole('button', { name: 'Провести' }).waitFor();
    const before = await physical(service.origin, access, 'SCH20');
    let posts = 0;
    page.on('request', (r) => r.method() === 'POST' && r.url().includes('/api/stock-movements/post/') && (posts += 1));

    await service.addFault({ kind: 'cut', path: '/api/stock-movements/post/', method: 'POST', times: 1 });
    await fillPosting(form, { warehouse: 'Центральный склад', item: 'Отливка СЧ20 (корпусная) (кг)', kind: 'Приход', bin: 'A-02-1 · Ячейка A-02-1', qty: '7.125', reference: 'УПД №77' });
    await form.getByRole('button', { name: 'Провести' }).click();
    const card = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Проверка отправленной операции' }) });
    await card.getByText(/^Поступление · Склад №\d+ · Позиция №\d+ · Количество 7\.125$/).waitFor();
    await card.getByText('Основание: УПД №77').waitFor();
    assert.equal(await form.getByRole('button', { name: 'Провести' }).isDisabled(), true);
    // The cut answer came after the commit: the balance has changed once already.
    assert.equal(Math.round((Number(await physical(service.origin, access, 'SCH20')) - Number(before)) * 1000), 7125);

    await card.getByRole('button', { name: 'Повторить исходную операцию' }).click();
    await page.getByText('Операция подтверждена.').first().waitFor();
    assert.equal(posts, 2);
    assert.equal(Math.round((Number(await physical(service.origin, access, 'SCH20')) - Number(before)) * 1000), 7125);
    const rows = await api(service.origin, '/api/stock-movements/?organization=1&page_size=200', { token: access });
    assert.equal((rows.body!.results as { reference: string }[]).filter((m) => m.reference === 'УПД №77').length, 1);
    assert.equal(await form.getByRole('button', { name: 'Провести' }).isDisabled(), false);
  }));

test('a plant-scope hold whose answer is cut is settled by its own receipt and applied once', () =>
  withStack(async ({ service, page }) => {
    const access = await token(service.origin, 'site-storekeeper', service.demoPassword);
    await signIn(page, service.origin, 'site-storekeeper', service.demoPassword, 'Тимур Галиев');
    await page.goto(`${service.origin}/site-materials?site=1`);
    const holds = section(page, 'Карантин и блокировки ОТК');
    const create = holds.locator('form');
    await create.getByLabel('Склад').selectOption({ label: 'Центральный склад' });
    let posts = 0;
    page.on('request', (r) => r.method() === 'POST' && new URL(r.url()).pathname === '/api/stock-holds/' && (posts += 1));

    await service.addFault({ kind: 'cut', path: '/api/stock-holds/', method: 'POST', times: 1 });
    await create.getByLabel('Материал').selectOption({ label: 'Масло индустриальное И-40А (л)' });
    await create.getByLabel('Количество').fill('2.5');
    await create.getByLabel('Причина').fill('Мутный осадок');
    await create.getByRole('button', { name: 'Поставить на контроль' }).click();
    const pending = page.getByRole('alert').filter({ hasText: 'Исходная операция материалов ожидает проверки. Новая запись заблокирована.' });
    await pending.waitFor();
    // A new command is refused while the first one is unsettled.
    await create.getByRole('button', { name: 'Поставить на контроль' }).click();
    await page.getByText('Сначала проверьте исходную операцию материалов.').waitFor();

    await pending.getByRole('button', { name: 'Проверить свою квитанцию' }).click();
    await page.getByText('Исходная операция подтверждена. Проверьте текущее состояние списка.').waitFor();
    await holds.getByRole('listitem', { name: 'Карантин · Масло индустриальное И-40А · 2,5' }).waitFor();
    assert.equal(await pending.count(), 0);
    assert.equal(posts, 1);
    const list = await api(service.origin, '/api/stock-holds/?organization=1&site=1&page_size=200', { token: access });
    assert.equal((list.body!.results as { reason: string }[]).filter((h) => h.reason === 'Мутный осадок').length, 1);
  }));
