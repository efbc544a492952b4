import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDatabase } from '../../dev-service/src/db/database.ts';
import { signIn, withStack } from '../lib/ui.ts';

const LONG = 150;

test('a long board column draws the cards near the view, scrolls to its last order, and keeps a turned card turned', () =>
  withStack(async ({ service, page }) => {
    const db = openDatabase(service.dbPath);
    try {
      db.transaction(() => {
        const product = (db.prepare("SELECT id FROM items WHERE organization_id = 1 AND code = 'RC-125'").get() as { id: number }).id;
        const center = (db.prepare('SELECT c.id FROM work_centers c JOIN workshops w ON w.id = c.workshop_id WHERE w.site_id = 1 LIMIT 1').get() as { id: number }).id;
        for (let i = 1; i <= LONG; i++) {
          const id = db.prepare(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
              priority, urgency, created_at) VALUES (1, 1, ?, ?, '2', 'planned', 'released', ?, 100, '2026-12-01T08:00:00Z')`)
            .run(`ДЛ-${String(i).padStart(3, '0')}`, product, 1000 + i).lastInsertRowid;
          db.prepare(`INSERT INTO order_steps (order_id, position, name, work_center_id, setup_minutes, unit_minutes)
            VALUES (?, 1, 'Операция', ?, '5', '1')`).run(id, center);
        }
      })();
    } finally {
      db.close();
    }
    const origin = service.origin;
    await page.setViewportSize({ width: 1280, height: 800 });
    await signIn(page, origin, 'master', service.demoPassword, 'Сергей Волков');
    await page.goto(`${origin}/floor`);
    const queue = page.locator('section.orders-column[data-column="queue"]');
    const card = (number: string) => queue.getByRole('article', { name: number, exact: true });
    await card('ДЛ-001').waitFor();
    const summary = await page.getByRole('region', { name: 'Состояние операций' }).textContent();
    const total = Number(/Очередь: (\d+)/.exec(summary ?? '')![1]);
    assert.ok(total > LONG);
    const mounted = await queue.locator('article').count();
    assert.ok(mounted < total / 2, `${mounted} of ${total} cards mounted`);

    await card('ДЛ-001').getByRole('button', { name: 'Детали заказа' }).click();
    await card('ДЛ-001').getByText('ДЛ-001 · детали').waitFor();

    // The work area scrolls the whole board; the column's end holds the last order, cards one under another.
    await page.evaluate(() => {
      const area = document.querySelector('.work-area')!;
      area.scrollTop = area.scrollHeight;
    });
    await card(`ДЛ-${LONG}`).waitFor();
    assert.equal(await card('ДЛ-001').count(), 0);
    const boxes = await queue.locator('article').evaluateAll((els) => els.map((e) => [e.getBoundingClientRect().top, e.getBoundingClientRect().bottom]));
    boxes.sort((a, b) => a[0]! - b[0]!);
    for (let i = 1; i < boxes.length; i++) assert.ok(boxes[i]![0]! >= boxes[i - 1]![1]!, 'cards overlap');
    const columnEnd = await queue.evaluate((el) => el.getBoundingClientRect().bottom);
    assert.ok(boxes.at(-1)![1]! <= columnEnd, 'the last card lies outside its column');

    await page.evaluate(() => {
      document.querySelector('.work-area')!.scrollTop = 0;
    });
    await card('ДЛ-001').getByText('ДЛ-001 · детали').waitFor();
    await card('ДЛ-001').getByRole('button', { name: 'Лицевая сторона' }).click();
    await card('ДЛ-001').getByRole('link', { name: 'Открыть заказ ↗' }).waitFor();
  }));
