// Technology cards at catalogue scale: 2,000 products and 10,000 cards read by the service page by
// page (1000 rows, the largest page of card lists) and shown by the page in chromium; a published card of 300 steps
// and 3,000 work elements cloned into a new version through the page (fresh reads, version digests,
// POST, receipt and checking reads), and the graph digest of that card on its own.
// Needs the UI build:        npm run build -w ui
// Run from the repository root: node --import tsx bench/tech-cards/run.mts [rows per list page, default 1000]
import { loadavg } from 'node:os';
import type { Db } from '../../dev-service/src/db/database.ts';
import { signedInPage } from '../lib/browser.mts';
import { median } from '../lib/figures.mts';
import { requireUiBuild, startBenchService } from '../lib/service.mts';

(globalThis as Record<string, unknown>).__QOR_SERVICE_ORIGIN__ = '';
(globalThis as Record<string, unknown>).__QOR_LOCAL_QA__ = false;
(globalThis as Record<string, unknown>).__QOR_TEST_PAGES__ = false;

const PRODUCTS = 2000;
const CARDS = 10_000;
const BIG_STEPS = 300;
/** Rows per page of the card list (the service allows up to 1000 for cards). */
const PAGE = Number(process.argv[2] ?? 1000);
const ELEMENTS_PER_STEP = 10;
requireUiBuild();

const STEP = {
  time_model: 'plain', kind: 'operation', equipment: null, required_equipment_kind: null, required_tool: null, required_tool_type: null,
  changeover_override_min: null, staffing_mode: 'shop_master', staff_job_title: '', interop_link: null, movement_from_warehouse: null,
  movement_from_workshop: null, movement_from_center: null, movement_to_warehouse: null, movement_to_workshop: null, movement_to_center: null,
  setup_min: '12.5', run_min: '3.25', batch_overhead_min: '1', move_rule: 'per_batch', wip_cap: null, allow_transfer_split: false,
  transfer_batch_min: '1', transfer_batch_multiple: '1', allow_transfer_remainder: true, wait_full_batch: false, process_hold_min: '0',
  notify_next_assignee: false, work_standard: null, notes: '',
};

/** The catalogue and the long card, every step on one work centre; answers the long card's id. */
function addCatalogue(db: Db): number {
  const center = (db.prepare("SELECT id FROM work_centers WHERE code = 'T01'").get() as { id: number }).id;
  const now = new Date().toISOString();
  const item = db.prepare("INSERT INTO items (organization_id, kind, code, name, unit, supply_type) VALUES (1, 'product', ?, ?, 'шт', 'make')");
  const card = db.prepare(`INSERT INTO tech_cards (organization_id, site_id, product_id, code, name, version, status, is_active, revision, notes, published_at, created_at)
                           VALUES (1, NULL, ?, ?, ?, ?, ?, ?, 1, '', ?, ?)`);
  const step = db.prepare('INSERT INTO tech_card_steps (tech_card_id, sequence, fields, competency_requirements, mutation_revision) VALUES (?, ?, ?, ?, 1)');
  const element = db.prepare('INSERT INTO operation_work_elements (step_id, sequence, fields) VALUES (?, ?, ?)');
  const gate = db.prepare('INSERT INTO quality_gates (step_id, sequence, fields) VALUES (?, ?, ?)');
  const fields = (name: string) => JSON.stringify({ ...STEP, name, work_center: center });
  for (let p = 0; p < PRODUCTS; p += 1) {
    const product = Number(item.run(`BENCH-${String(p).padStart(4, '0')}`, `Изделие нагрузочное ${p}`).lastInsertRowid);
    for (let v = 1; v <= CARDS / PRODUCTS; v += 1) {
      const status = v === CARDS / PRODUCTS ? 'draft' : v === CARDS / PRODUCTS - 1 ? 'published' : 'archived';
      const id = Number(card.run(product, `ТК-B-${p}`, `Карта ${p}`, v, status, status === 'published' ? 1 : 0, status === 'draft' ? null : now, now).lastInsertRowid);
      for (let s = 1; s <= 3; s += 1) step.run(id, s * 10, fields(`Операция ${s}`), '[]');
    }
  }
  const product = Number(item.run('BENCH-BIG', 'Изделие с длинным маршрутом', ).lastInsertRowid);
  const bigCard = Number(card.run(product, 'ТК-BIG', 'Длинный маршрут', 1, 'published', 1, now, now).lastInsertRowid);
  for (let s = 1; s <= BIG_STEPS; s += 1) {
    const id = Number(step.run(bigCard, s * 10, fields(`Операция ${s}`), JSON.stringify([{ competency: 1, minimum_level: 2, supervision_allowed: false }])).lastInsertRowid);
    for (let e = 1; e <= ELEMENTS_PER_STEP; e += 1) {
      element.run(id, e * 10, JSON.stringify({ name: `Элемент ${s}.${e}`, kind: e % 2 ? 'manual' : 'machine', duration_min: '0.75', movable: e % 3 === 0, allowed_work_centers: [center] }));
    }
    gate.run(id, 10, JSON.stringify({ name: `Проверка ${s}`, method: 'визуально', checker: 'ОТК', reviewer_membership: null, checklist: '', require_photo: false, require_signature: false, is_pokayoke: false }));
  }
  return bigCard;
}

const service = await startBenchService('tech-cards', addCatalogue);
const bigCard = service.generated;
const tokens = await service.signIn('admin');
const read = (path: string) => service.read(path, tokens);

const ms = (x: number) => `${x.toFixed(0)} ms`;

// The whole catalogue through the list helper's largest pages.
async function wholeCatalogue(): Promise<{ ms: number; cards: number; firstPage: number }> {
  const t = performance.now();
  let url: string | null = `/api/tech-cards/?organization=1&page_size=${PAGE}`;
  let n = 0;
  let first = 0;
  while (url) {
    const page = (await read(url)) as { results: unknown[]; next: string | null };
    if (first === 0) first = performance.now() - t;
    n += page.results.length;
    url = page.next ? new URL(page.next).pathname + new URL(page.next).search : null;
  }
  return { ms: performance.now() - t, cards: n, firstPage: first };
}
const catalogue = [];
for (let i = 0; i < 3; i += 1) catalogue.push(await wholeCatalogue());
const productsPage = [];
for (let i = 0; i < 5; i += 1) {
  const t = performance.now();
  await read('/api/products/?organization=1&page_size=25&search=нагрузочное 1999');
  productsPage.push(performance.now() - t);
}

// Graph digest of the 300-step card, with the page's own code.
const { graphHash } = await import('../../ui/modules/tech-cards/hashes.ts');
const big = (await read(`/api/tech-cards/${bigCard}/?organization=1`)) as { steps: Record<string, unknown>[] };
const materials = ((await read(`/api/tech-card-materials/?organization=1&tech_card=${bigCard}`)) as { results: Record<string, unknown>[] }).results;
const hashTimes = [];
for (let i = 0; i < 5; i += 1) {
  const t = performance.now();
  await graphHash(big.steps, materials);
  hashTimes.push(performance.now() - t);
}

const usable: number[] = [];
const clone: number[] = [];
let browserHash = 0;
const session = await signedInPage(service.origin, tokens).catch((e) => {
  service.close();
  throw e;
});
try {
  const { page } = session;
  // Usable: from navigation to a product found by search with its versions listed.
  for (let i = 0; i < 3; i += 1) {
    const t = performance.now();
    await page.goto(`${service.origin}/tech-cards`);
    await page.getByLabel('Поиск изделия').fill('BENCH-1999');
    await page.getByRole('button', { name: 'BENCH-1999 · Изделие нагрузочное 1999' }).click();
    await page.getByRole('button', { name: /ТК-B-1999 · v5/ }).waitFor();
    usable.push(performance.now() - t);
  }
  // Clone of the long route: from the click to the new draft confirmed and shown.
  for (let i = 0; i < 3; i += 1) {
    await page.goto(`${service.origin}/tech-cards?card=${bigCard}`);
    const view = page.getByLabel('ТК-BIG · v1', { exact: true });
    await view.getByRole('button', { name: 'Создать черновую версию' }).waitFor();
    const t = performance.now();
    await view.getByRole('button', { name: 'Создать черновую версию' }).click();
    await page.getByLabel(`ТК-BIG · v${i + 2}`, { exact: true }).waitFor({ timeout: 60_000 });
    clone.push(performance.now() - t);
  }
  // The same digest inside the browser: the page's canonical JSON and Web Crypto.
  // Written as text so that the bundler of this script adds nothing to the function.
  browserHash = (await page.evaluate(`(async (steps) => {
    const canonical = (v) => {
      if (v === null || typeof v !== 'object') return JSON.stringify(v).replace(/[\\u007f-\\uffff]/g, (c) => '\\\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
      if (Array.isArray(v)) return '[' + v.map(canonical).join(',') + ']';
      return '{' + Object.keys(v).sort().map((k) => JSON.stringify(k) + ':' + canonical(v[k])).join(',') + '}';
    };
    const sorted = (xs) => xs.map((x) => [canonical(x), x]).sort(([a], [b]) => (a < b ? -1 : 1)).map(([, x]) => x);
    const t = performance.now();
    const text = canonical({ steps: sorted(steps.map((s) => ({ ...s, work_elements: sorted(s.work_elements), quality_gates: sorted(s.quality_gates) }))), materials: [] });
    await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    return performance.now() - t;
  })(${JSON.stringify(big.steps)})`)) as number;
} finally {
  await session.close();
  service.close();
}

const best = catalogue.sort((a, b) => a.ms - b.ms)[1];
console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
console.log(`catalogue: ${PRODUCTS} products, ${best.cards} cards`);
console.log(`  whole card list, ${PAGE}-row pages (median of 3): ${ms(best.ms)}; first page ${ms(best.firstPage)}`);
console.log(`  product search page (median of 5): ${ms(median(productsPage))}`);
console.log(`  page usable in chromium (search, product, versions; median of 3): ${ms(median(usable))}`);
console.log(`clone of ${BIG_STEPS} steps and ${BIG_STEPS * ELEMENTS_PER_STEP} work elements`);
console.log(`  through the page (fresh reads, digests, POST, receipt, checking reads; median of 3): ${ms(median(clone))}`);
console.log(`  graph digest with the page's code in Node (median of 5): ${ms(median(hashTimes))}`);
console.log(`  canonical JSON and SHA-256 of the same steps in chromium: ${ms(browserHash)}`);
