// Materials at scale: an organisation with 50 warehouses, 2,000 stock items and 20,000 movements.
// Prints the service's answer time for each list read whole (as the materials page reads it, pages of
// 200) and the time until the materials page is usable in Debian's chromium.
// Run from the repository root after building the UI (npm run build -w ui):
//   node --import tsx bench/stock/run.mts [--runs 7] [--no-browser]
import { randomUUID } from 'node:crypto';
import type { Db } from '../../dev-service/src/db/database.ts';
import { signedInPage } from '../lib/browser.mts';
import { median } from '../lib/figures.mts';
import { requireUiBuild, startBenchService } from '../lib/service.mts';

const args = process.argv.slice(2);
const runs = Number(args[args.indexOf('--runs') + 1] ?? 0) || 7;
const browser = !args.includes('--no-browser');
const WAREHOUSES = 50;
const ITEMS = 2000;
const MOVEMENTS = 20_000;
if (browser) requireUiBuild();

/**
 * Bulk data in organisation 1: warehouses up to 50 (spread over both plants), two leaf bins each,
 * 2,000 more stock items and receipts up to 20,000 movements.
 */
function addStock(db: Db): void {
  const have = (db.prepare('SELECT COUNT(*) AS n FROM warehouses w JOIN sites s ON s.id = w.site_id WHERE s.organization_id = 1').get() as { n: number }).n;
  for (let w = have; w < WAREHOUSES; w++) {
    const id = Number(db.prepare('INSERT INTO warehouses (site_id, name, code) VALUES (?, ?, ?)').run(1 + (w % 2), `Склад участка ${w + 1}`, `B${w}`).lastInsertRowid);
    for (const shelf of [1, 2]) db.prepare('INSERT INTO warehouse_bins (warehouse_id, code, name) VALUES (?, ?, ?)').run(id, `B${w}-${shelf}`, `Ячейка ${shelf}`);
  }
  const have2 = (db.prepare('SELECT COUNT(*) AS n FROM stock_items WHERE organization_id = 1').get() as { n: number }).n;
  for (let i = have2; i < ITEMS; i++) {
    db.prepare('INSERT INTO stock_items (organization_id, code, name, unit) VALUES (1, ?, ?, ?)').run(`BM-${String(i).padStart(5, '0')}`, `Материал ${i}`, i % 3 ? 'шт' : 'кг');
  }
  const warehouses = (db.prepare('SELECT w.id FROM warehouses w JOIN sites s ON s.id = w.site_id WHERE s.organization_id = 1').all() as { id: number }[]).map((r) => r.id);
  const items = (db.prepare('SELECT id FROM stock_items WHERE organization_id = 1').all() as { id: number }[]).map((r) => r.id);
  const have3 = (db.prepare('SELECT COUNT(*) AS n FROM stock_movements WHERE organization_id = 1').get() as { n: number }).n;
  const insert = db.prepare(
    `INSERT INTO stock_movements (organization_id, warehouse_id, item_id, bin_id, kind, delta_milli, reference, idempotency_key, created_at)
     VALUES (1, ?, ?, NULL, 'receipt', ?, ?, ?, ?)`,
  );
  for (let m = have3; m < MOVEMENTS; m++) {
    insert.run(warehouses[m % warehouses.length], items[(m * 7) % items.length], 1000 + (m % 997) * 125, `Приходная накладная №${m}`, randomUUID(), new Date(Date.UTC(2026, 10, 1) + m * 60_000).toISOString());
  }
}

const service = await startBenchService('stock', addStock);
const tokens = await service.signIn('admin');

const LISTS: [string, string][] = [
  ['availability', '/api/stock-balances/availability/?organization=1'],
  ['movement journal', '/api/stock-movements/?organization=1&page_size=200'],
  ['stock items', '/api/stock-items/?organization=1&page_size=200'],
  ['warehouses', '/api/warehouses/?organization=1&page_size=200'],
  ['bins', '/api/warehouse-bins/?organization=1&page_size=200'],
  ['residual needs', '/api/procurement-needs/?organization=1&page_size=200'],
  ['holds', '/api/stock-holds/?organization=1&page_size=200'],
];

const max = (xs: number[]) => Math.max(...xs);
console.log(`organisation: ${WAREHOUSES} warehouses, ${ITEMS} stock items, ${MOVEMENTS} movements; ${runs} runs each`);
console.log('list (read whole)        rows   requests  wall median   wall max  service median   target 300 ms (service)');
for (const [name, path] of LISTS) {
  await service.readWhole(path, tokens);
  const times: number[] = [];
  const served: number[] = [];
  let rows = 0;
  for (let i = 0; i < runs; i++) {
    const busy = service.busyMs();
    const t = performance.now();
    rows = await service.readWhole(path, tokens);
    times.push(performance.now() - t);
    served.push(service.busyMs() - busy);
  }
  const requests = path.includes('availability') ? 1 : Math.max(1, Math.ceil(rows / 200));
  const s = median(served);
  console.log(`${name.padEnd(22)} ${String(rows).padStart(6)} ${String(requests).padStart(10)} ${median(times).toFixed(1).padStart(12)} ${max(times).toFixed(1).padStart(10)} ${s.toFixed(1).padStart(15)}   ${s <= 300 ? 'met' : 'MISSED'}`);
}

if (browser) {
  const session = await signedInPage(service.origin, tokens);
  try {
    const { page } = session;
    const trace: [string, number][] = [];
    if (process.env.QOR_BENCH_TRACE) page.on('requestfinished', (r) => trace.push([new URL(r.url()).pathname + new URL(r.url()).search.slice(0, 40), performance.now()]));
    const usable: number[] = [];
    const complete: number[] = [];
    for (let i = 0; i < runs; i++) {
      await page.goto(`${service.origin}/`);
      await page.getByRole('button', { name: /Ольга Смирнова/ }).waitFor();
      const t = performance.now();
      // Client-side navigation, as from the menu. Usable: availability drawn and the posting form enabled.
      await page.evaluate(() => { history.pushState(null, '', '/materials'); dispatchEvent(new PopStateEvent('popstate')); });
      await page.getByRole('heading', { name: 'Единая обеспеченность материалов' }).waitFor({ timeout: 30_000 });
      await page.locator('button[type=submit]:not([disabled])', { hasText: 'Провести' }).waitFor({ timeout: 30_000 });
      usable.push(performance.now() - t);
      if (process.env.QOR_BENCH_TRACE) console.log(trace.splice(0).map(([u, at]) => `${u} ${(at - t).toFixed(0)}`).join('\n'));
      await page.getByRole('heading', { name: /^Журнал движений · \d+ записей$/ }).waitFor({ timeout: 60_000 });
      complete.push(performance.now() - t);
    }
    // Scrolling the journal stays cheap: only the rows in view exist.
    const rendered = await page.getByRole('list', { name: 'Журнал движений' }).getByRole('listitem').count();
    console.log(`materials page usable in chromium (availability drawn, posting form enabled): median ${median(usable).toFixed(0)} ms, max ${max(usable).toFixed(0)} ms   target 1000 ms   ${median(usable) <= 1000 ? 'met' : 'MISSED'}`);
    console.log(`movement journal read whole and drawn: median ${median(complete).toFixed(0)} ms, max ${max(complete).toFixed(0)} ms`);
    console.log(`journal rows present in the document: ${rendered} of ${MOVEMENTS}+`);
  } finally {
    await session.close();
  }
}

service.close();
