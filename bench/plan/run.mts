// The plan calculation at size: a generated organisation (400 orders, 4,000 operations, 80 machines,
// 3 plants). Prints the service times of "recompute" and "gantt" (median and worst of the rounds)
// and the time in chromium from opening /planning until the calculation's table holds every operation and shows its first rows.
// Needs the UI build (npm run build -w ui). Run from the repository root:
//   node --import tsx bench/plan/run.mts [rounds]
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { createApp } from '../../dev-service/src/app.ts';
import { migrate, openDatabase } from '../../dev-service/src/db/database.ts';
import { seedDemo } from '../../dev-service/src/seed/demo.ts';
import { generateOrganisation } from './generate.ts';

const ROUNDS = Number(process.argv[2] ?? 5);
const root = join(import.meta.dirname, '..', '..');
const uiDist = join(root, 'ui', 'dist');
if (!existsSync(join(uiDist, 'index.html'))) {
  console.error('ui/dist is missing: run npm run build -w ui first');
  process.exit(2);
}

const PASSWORD = 'bench-pass-1';
const dir = mkdtempSync(join(tmpdir(), 'qor-bench-plan-'));
const db = openDatabase(join(dir, 'db.sqlite'));
migrate(db);
seedDemo(db, PASSWORD);
const gen = generateOrganisation(db);
const app = createApp({ db, uiDist });
const server = await app.listen(0, '127.0.0.1');
const origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
const tokens = (await (await fetch(`${origin}/api/auth/token/`, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: 'planner', password: PASSWORD }),
})).json()) as { access: string; refresh: string };
const auth = { Authorization: `Bearer ${tokens.access}`, 'Content-Type': 'application/json' };

async function timed(fn: () => Promise<Response>): Promise<number> {
  const t = performance.now();
  const res = await fn();
  await res.text();
  if (!res.ok) throw new Error(`status ${res.status}`);
  return performance.now() - t;
}
const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, worst ${s[s.length - 1].toFixed(0)} ms`;
};

const recompute: number[] = [];
const gantt: number[] = [];
for (let i = 0; i < ROUNDS; i += 1) {
  recompute.push(await timed(() => fetch(`${origin}/api/plans/${gen.plan}/recompute/?organization=1`, { method: 'POST', headers: auth, body: JSON.stringify({ mode: i % 2 ? 'min_changeovers' : 'on_time' }) })));
  gantt.push(await timed(() => fetch(`${origin}/api/plans/${gen.plan}/gantt/?organization=1`, { headers: auth })));
}
const calc = (await (await fetch(`${origin}/api/plans/${gen.plan}/gantt/?organization=1`, { headers: auth })).json()) as { by_equipment: Record<string, { segment_index: number }[]> };
const placed = Object.values(calc.by_equipment).flat().filter((o) => o.segment_index === 0).length;

const profile = mkdtempSync(join(tmpdir(), 'qor-bench-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QOR_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
const usable: number[] = [];
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`${origin}/login`);
  await page.evaluate(([a, r]) => { localStorage.setItem('qor_access', a); localStorage.setItem('qor_refresh', r); }, [tokens.access, tokens.refresh]);
  for (let i = 0; i < ROUNDS; i += 1) {
    const t = performance.now();
    await page.goto(`${origin}/planning?plan=${gen.plan}`);
    // Usable: the table knows every operation and shows its first rows (the rest are drawn on scroll).
    await page.waitForFunction((n) => document.querySelector('[data-operation-count]')?.getAttribute('data-operation-count') === String(n) &&
      document.querySelectorAll('table[aria-label="Операции расчёта"] tbody tr[data-op]').length > 0, placed, { timeout: 120_000, polling: 50 });
    usable.push(performance.now() - t);
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
  server.close();
  db.close();
  rmSync(dir, { recursive: true, force: true });
}

console.log(`generated: ${gen.orders} orders, ${gen.operations} operations (${placed} placed), ${gen.machines} machines, 3 plants; ${ROUNDS} rounds`);
console.log(`recompute (service):            ${stats(recompute)}   target 2000 ms`);
console.log(`gantt (service):                ${stats(gantt)}   target 300 ms`);
console.log(`chromium, open to rows usable:  ${stats(usable)}   target 1500 ms`);
