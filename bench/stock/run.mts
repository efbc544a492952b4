// Materials at scale: an organisation with 50 warehouses, 2,000 stock items and 20,000 movements.
// Prints the service's answer time for each list read whole (as the materials page reads it, pages of
// 200) and the time until the materials page is usable in Debian's chromium.
// Run from the repository root after building the UI (npm run build -w ui):
//   node --import tsx bench/stock/run.mts [--runs 7] [--no-browser]
import { randomUUID } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createApp } from '../../dev-service/src/app.ts';
import { migrate, openDatabase } from '../../dev-service/src/db/database.ts';
import { seedDemo } from '../../dev-service/src/seed/demo.ts';
import { launchChromium } from '../ui/lib.mjs';

const args = process.argv.slice(2);
const runs = Number(args[args.indexOf('--runs') + 1] ?? 0) || 7;
const browser = !args.includes('--no-browser');
const WAREHOUSES = 50;
const ITEMS = 2000;
const MOVEMENTS = 20_000;
const PASSWORD = 'bench-pass-1';

const dir = mkdtempSync(join(tmpdir(), 'qor-bench-stock-'));
const db = openDatabase(join(dir, 'db.sqlite'));
migrate(db);
seedDemo(db, PASSWORD);

// Bulk data in organisation 1: warehouses up to 50 (spread over both plants), two leaf bins each,
// 2,000 more stock items and receipts up to 20,000 movements.
db.transaction(() => {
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
})();

const app = createApp({ db, uiDist: join(import.meta.dirname, '..', '..', 'ui', 'dist') });
const server = await app.listen(0, '127.0.0.1');
const base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
// Time spent by the service itself on each request (arrival to the last byte written), apart from the
// client that shares this process.
let serviceMs = 0;
server.prependListener('request', (_req, res) => {
  const start = performance.now();
  res.on('finish', () => (serviceMs += performance.now() - start));
});
const token = (await (await fetch(`${base}/api/auth/token/`, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: 'admin', password: PASSWORD }),
})).json()) as { access: string };
const auth = { headers: { Authorization: `Bearer ${token.access}` } };

/** Reads a list the way the page does: every page of 200 until `next` is null. Returns the row count. */
async function readWhole(path: string): Promise<number> {
  let rows = 0;
  for (let page = 1; ; page++) {
    const res = await fetch(`${base}${path}${page > 1 ? `&page=${page}` : ''}`, auth);
    if (!res.ok) throw new Error(`${path}: ${res.status}`);
    const body = (await res.json()) as { results?: unknown[]; rows?: unknown[]; next?: string | null };
    if (body.rows) return body.rows.length;
    rows += body.results!.length;
    if (!body.next) return rows;
  }
}

const LISTS: [string, string][] = [
  ['availability', '/api/stock-balances/availability/?organization=1'],
  ['movement journal', '/api/stock-movements/?organization=1&page_size=200'],
  ['stock items', '/api/stock-items/?organization=1&page_size=200'],
  ['warehouses', '/api/warehouses/?organization=1&page_size=200'],
  ['bins', '/api/warehouse-bins/?organization=1&page_size=200'],
  ['residual needs', '/api/procurement-needs/?organization=1&page_size=200'],
  ['holds', '/api/stock-holds/?organization=1&page_size=200'],
];

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const max = (xs: number[]) => Math.max(...xs);
console.log(`organisation: ${WAREHOUSES} warehouses, ${ITEMS} stock items, ${MOVEMENTS} movements; ${runs} runs each`);
console.log('list (read whole)        rows   requests  wall median   wall max  service median   target 300 ms (service)');
for (const [name, path] of LISTS) {
  await readWhole(path);
  const times: number[] = [];
  const service: number[] = [];
  let rows = 0;
  for (let i = 0; i < runs; i++) {
    serviceMs = 0;
    const t = performance.now();
    rows = await readWhole(path);
    times.push(performance.now() - t);
    service.push(serviceMs);
  }
  const requests = path.includes('availability') ? 1 : Math.max(1, Math.ceil(rows / 200));
  const s = median(service);
  console.log(`${name.padEnd(22)} ${String(rows).padStart(6)} ${String(requests).padStart(10)} ${median(times).toFixed(1).padStart(12)} ${max(times).toFixed(1).padStart(10)} ${s.toFixed(1).padStart(15)}   ${s <= 300 ? 'met' : 'MISSED'}`);
}

if (browser) {
  if (!existsSync(join(import.meta.dirname, '..', '..', 'ui', 'dist', 'index.html'))) throw new Error('build the UI first: npm run build -w ui');
  const profile = mkdtempSync(join(tmpdir(), 'qor-bench-stock-chromium-'));
  const context = await launchChromium(profile);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(`${base}/login`);
    await page.getByLabel('Логин').fill('admin');
    await page.getByLabel('Пароль', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Войти', exact: true }).click();
    await page.waitForURL((u) => !u.pathname.startsWith('/login'));
    const trace: [string, number][] = [];
    if (process.env.QOR_BENCH_TRACE) page.on('requestfinished', (r) => trace.push([new URL(r.url()).pathname + new URL(r.url()).search.slice(0, 40), performance.now()]));
    const usable: number[] = [];
    const complete: number[] = [];
    for (let i = 0; i < runs; i++) {
      await page.goto(`${base}/`);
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
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

server.closeAllConnections();
server.close();
db.close();
rmSync(dir, { recursive: true, force: true });
