// The plan calculation at size: a generated organisation (400 orders, 4,000 operations, 80 machines,
// 3 plants). Prints the service times of "recompute" and "gantt" (median and worst of the rounds)
// and the time in chromium from opening /planning until the calculation's table holds every operation and shows its first rows.
// Needs the UI build (npm run build -w ui). Run from the repository root:
//   node --import tsx bench/plan/run.mts [rounds]
import { signedInPage } from '../lib/browser.mts';
import { median } from '../lib/figures.mts';
import { requireUiBuild, startBenchService } from '../lib/service.mts';
import { generateOrganisation } from './generate.ts';

const ROUNDS = Number(process.argv[2] ?? 5);
requireUiBuild();

const service = await startBenchService('plan', generateOrganisation);
const gen = service.generated;
const tokens = await service.signIn('planner');

const stats = (xs: number[]) => `median ${median(xs).toFixed(0)} ms, worst ${Math.max(...xs).toFixed(0)} ms`;

const recompute: number[] = [];
const gantt: number[] = [];
for (let i = 0; i < ROUNDS; i += 1) {
  recompute.push(await service.answerMs(`/api/plans/${gen.plan}/recompute/?organization=1`, tokens, { mode: i % 2 ? 'min_changeovers' : 'on_time' }));
  gantt.push(await service.answerMs(`/api/plans/${gen.plan}/gantt/?organization=1`, tokens));
}
const calc = (await service.read(`/api/plans/${gen.plan}/gantt/?organization=1`, tokens)) as { by_equipment: Record<string, { segment_index: number }[]> };
const placed = Object.values(calc.by_equipment).flat().filter((o) => o.segment_index === 0).length;

const usable: number[] = [];
const session = await signedInPage(service.origin, tokens).catch((e) => {
  service.close();
  throw e;
});
try {
  const { page } = session;
  for (let i = 0; i < ROUNDS; i += 1) {
    const t = performance.now();
    await page.goto(`${service.origin}/planning?plan=${gen.plan}`);
    // Usable: the table knows every operation and shows its first rows (the rest are drawn on scroll).
    await page.waitForFunction((n) => document.querySelector('[data-operation-count]')?.getAttribute('data-operation-count') === String(n) &&
      document.querySelectorAll('table[aria-label="Операции расчёта"] tbody tr[data-op]').length > 0, placed, { timeout: 120_000, polling: 50 });
    usable.push(performance.now() - t);
  }
} finally {
  await session.close();
  service.close();
}

console.log(`generated: ${gen.orders} orders, ${gen.operations} operations (${placed} placed), ${gen.machines} machines, 3 plants; ${ROUNDS} rounds`);
console.log(`recompute (service):            ${stats(recompute)}   target 2000 ms`);
console.log(`gantt (service):                ${stats(gantt)}   target 300 ms`);
console.log(`chromium, open to rows usable:  ${stats(usable)}   target 1500 ms`);
