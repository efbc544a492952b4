// Production orders at size: 5,000 released orders of 10 steps each, spread over the board's columns, and one
// order of 500 route steps and 500 materials. Prints the service time of the kanban answer, of the whole order
// list (every page, as the UI reads it), of one order card and of the large order's tracking document; the time
// until "/floor" shows its columns and "/current-orders" its list in chromium; and the time from opening the
// large order's tracking card on "/current-orders" until the card is drawn after the page has checked the whole
// document (the check alone in Node is printed beside it).
// Needs the UI build (npm run build -w ui). Run from the repository root:
//   node --import tsx bench/orders/run.mts [rounds] [--tracking-only]
import { trackingValid } from '../../ui/modules/orders/tracking.ts';
import { signedInPage, timedNavigation } from '../lib/browser.mts';
import { loadLine, report, rounds } from '../lib/figures.mts';
import { requireUiBuild, startBenchService } from '../lib/service.mts';
import { addOrders } from './generated.ts';
import { OTHER_MOVEMENTS, TRACKED_MATERIALS, TRACKED_NUMBER, TRACKED_STEPS, addTrackedOrder } from './tracked.ts';

const args = process.argv.slice(2);
const ROUNDS = Number(args.find((a) => /^\d+$/.test(a)) ?? 7);
const TRACKING_ONLY = args.includes('--tracking-only');
const ORDERS = TRACKING_ONLY ? 0 : 5000;
const STEPS = 10;
requireUiBuild();

const service = await startBenchService('orders', (db) => ({ sample: addOrders(db, ORDERS, STEPS), tracked: addTrackedOrder(db) }));
const { sample, tracked } = service.generated;
const tokens = await service.signIn('master');
const read = (path: string) => service.read(path, tokens);

const trackingPath = `/api/orders/${tracked}/tracking/?organization=1`;
const trackingDoc = (await read(trackingPath)) as { route: unknown[]; requirements: unknown[] };
if (trackingDoc.route.length !== TRACKED_STEPS || trackingDoc.requirements.length !== TRACKED_MATERIALS || !trackingValid(trackingDoc, tracked, 1, null)) {
  throw new Error('the tracking document of the large order is not whole or not valid');
}

try {
  console.log(`data: ${ORDERS} orders of ${STEPS} steps (plus the demo's) and ${TRACKED_NUMBER} of ${TRACKED_STEPS} steps and ${TRACKED_MATERIALS} materials, ${OTHER_MOVEMENTS} further stock movements; ${ROUNDS} rounds; ${loadLine()}`);
  if (!TRACKING_ONLY) {
    const board = (await read('/api/orders/kanban/?organization=1')) as Record<string, unknown[]>;
    report(`GET /api/orders/kanban/ (${Object.values(board).flat().length} orders)`, await rounds(ROUNDS, () => read('/api/orders/kanban/?organization=1')), 300);
    let rows = 0;
    report('GET /api/orders/ (whole list)', await rounds(ROUNDS, async () => {
      rows = await service.readWhole('/api/orders/?organization=1&page_size=200', tokens);
    }), 300);
    console.log(`  (${rows} rows)`);
    report(`GET /api/orders/{id}/ (${STEPS} steps)`, await rounds(ROUNDS, () => read(`/api/orders/${sample}/?organization=1`)), 100);
  }
  const size = `${TRACKED_STEPS} steps, ${TRACKED_MATERIALS} materials`;
  report(`GET /api/orders/{id}/tracking/ (${size})`, await rounds(ROUNDS, () => read(trackingPath)), 500);
  report('  its order-tracking.v1 check alone, in Node', await rounds(ROUNDS * 5, async () => trackingValid(trackingDoc, tracked, 1, null)));

  const session = await signedInPage(service.origin, tokens);
  try {
    const { page } = session;
    const screens: [string, string, string][] = TRACKING_ONLY ? [] : [
      ['"/floor" board drawn in chromium', '/floor',
        "document.querySelectorAll('section.orders-column').length === 4 && !!document.querySelector('section.orders-column article')"],
      ['"/current-orders" usable in chromium', '/current-orders',
        "!!document.querySelector('input[placeholder=\"Например, PR-2041\"]') && !!document.querySelector('.orders-status-list li')"],
    ];
    for (const [label, path, ready] of screens) {
      report(label, await rounds(ROUNDS, async () => {
        await page.goto(`${service.origin}/wip-andon`);
        await page.getByText('Сергей Волков').first().waitFor();
        return (await page.evaluate(timedNavigation(path, ready))) as number;
      }), 1000);
    }

    // The list is read once; each round closes the card and opens it again from the list, as a click does.
    await page.goto(`${service.origin}/current-orders`);
    await page.locator('.orders-status-list li').first().waitFor();
    // Drawn: the last route entry, the last material and the closing section are in the card (or it refused).
    const drawn = `(() => {
      if (document.querySelector('.orders-tracking [role=alert]')) return true;
      const card = document.querySelector('article.orders-tracking-card');
      return !!card && card.textContent.includes('${TRACKED_STEPS}. Операция ${TRACKED_STEPS} ') && card.textContent.includes('Материал ${TRACKED_MATERIALS} ')
        && card.textContent.includes('Выход последней операции');
    })()`;
    const alert = page.locator('.orders-tracking [role=alert]');
    report(`tracking card (${size}) drawn in chromium`, await rounds(ROUNDS, async () => {
      await page.evaluate(timedNavigation('/current-orders', "!document.querySelector('article.orders-tracking-card')"));
      const elapsed = (await page.evaluate(timedNavigation(`/current-orders?order=${tracked}`, drawn))) as number;
      if ((await alert.count()) > 0) throw new Error(`the tracking card refused the document: ${await alert.first().textContent()}`);
      return elapsed;
    }), 500);
  } finally {
    await session.close();
  }
  console.log(loadLine());
} finally {
  service.close();
}
