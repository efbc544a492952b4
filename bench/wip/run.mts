// Work in progress at size: 5,000 lots, 300 buffers, 1,000 andon signals. Prints the service time to read each
// whole list (every page, as the UI reads it) and the time until "/wip-andon" is usable in chromium (the three
// reads done, panels and tables drawn, signal commands enabled).
// Needs the UI build (npm run build -w ui). Run from the repository root: node --import tsx bench/wip/run.mts [rounds]
import type { Db } from '../../dev-service/src/db/database.ts';
import { signedInPage, timedNavigation } from '../lib/browser.mts';
import { report, rounds } from '../lib/figures.mts';
import { requireUiBuild, startBenchService } from '../lib/service.mts';

const ROUNDS = Number(process.argv[2] ?? 7);
const LOTS = 5000;
const BUFFERS = 300;
const SIGNALS = 1000;
requireUiBuild();

/** Buffers on work centres of their own, lots spread over them (some summary rows, some unknown ages), andon signals. */
function addWork(db: Db): void {
  db.exec('DELETE FROM wip_lots; DELETE FROM wip_buffers; DELETE FROM andon_signals;');
  const workshop = Number(db.prepare("INSERT INTO workshops (site_id, name, code) VALUES (1, 'Цех буферов', 'BUF')").run().lastInsertRowid);
  const center = db.prepare("INSERT INTO work_centers (workshop_id, name, code, kind) VALUES (?, ?, ?, 'buffer')");
  const buffer = db.prepare('INSERT INTO wip_buffers (work_center_id, cap_milli) VALUES (?, ?)');
  const centers: number[] = [];
  for (let i = 0; i < BUFFERS; i++) {
    const id = Number(center.run(workshop, `Буфер ${i + 1}`, `B${String(i + 1).padStart(3, '0')}`).lastInsertRowid);
    centers.push(id);
    buffer.run(id, i % 10 === 0 ? null : 20_000 + (i % 7) * 5_000);
  }
  const lot = db.prepare(
    `INSERT INTO wip_lots (organization_id, work_center_id, order_number, location_name, label_code, qty_milli, state, record_kind, started_at)
     VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  const states = ['queue', 'processing', 'good', 'scrap', 'quarantine'];
  for (let i = 0; i < LOTS; i++) {
    const c = centers[i % BUFFERS]!;
    lot.run(c, `ЗП-${1000 + (i % 700)}`, `Буфер ${(i % BUFFERS) + 1}`, `L-${i + 1}`, 1_000 + (i % 9) * 250, states[i % 5],
      i % 25 === 0 ? 'summary' : 'operational', i % 50 === 0 ? null : new Date(Date.now() - (i % 200) * 3_600_000).toISOString());
  }
  const signal = db.prepare("INSERT INTO andon_signals (organization_id, title, status, escalate_after_min, created_at) VALUES (1, ?, ?, ?, ?)");
  for (let i = 0; i < SIGNALS; i++) {
    signal.run(`Сигнал ${i + 1}`, ['open', 'ack', 'resolved'][i % 3], 15 + (i % 4) * 15, new Date(Date.now() - (i % 300) * 60_000).toISOString());
  }
}

const service = await startBenchService('wip', addWork);
const tokens = await service.signIn('master');

console.log(`data: ${LOTS} lots, ${BUFFERS} buffers, ${SIGNALS} signals; ${ROUNDS} rounds`);
try {
  for (const path of ['/api/wip-lots/', '/api/wip-lots/occupancy/', '/api/andon/']) {
    let rows = 0;
    const times = await rounds(ROUNDS, async () => {
      rows = await service.readWhole(`${path}?organization=1&page_size=200`, tokens);
    });
    report(`GET ${path} (whole list, ${rows} rows)`, times, 300);
  }

  const session = await signedInPage(service.origin, tokens);
  try {
    const { page } = session;
    const usable = await rounds(ROUNDS, async () => {
      await page.goto(`${service.origin}/`);
      await page.getByText('Сергей Волков').first().waitFor();
      // In-app navigation, as from the menu: the route's code, the three reads, then the drawn page; timed inside
      // the page until the panels are drawn and a signal command is enabled, plus the frame that paints them.
      return (await page.evaluate(timedNavigation('/wip-andon', `!!document.querySelector('section[aria-label="Время сигналов Andon"]') &&
        [...document.querySelectorAll('section[aria-label="Andon"] button')].some((b) => b.textContent === 'Принять в работу' && !b.disabled)`))) as number;
    });
    report('"/wip-andon" usable in chromium', usable, 1000);
  } finally {
    await session.close();
  }
} finally {
  service.close();
}
