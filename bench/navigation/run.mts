// Click-to-painted time of every menu entry of the administrator, in Debian's chromium against a fresh
// dev-service with the demo organisation. Prints each entry and the medians against the 150 ms target.
//
//   node --import tsx bench/navigation/run.mts [--rounds 3] [--no-build]
//
// A click's time runs from the click event to the first frame after the target screen's frame is in
// the document (its heading rendered, no loading view left); an entry without a screen of its own yet
// counts when the path has changed and the work area settled.

import { execFileSync } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../../e2e/lib/browser.ts';
import { startService } from '../../e2e/lib/service.ts';
import { signIn } from '../../e2e/lib/ui.ts';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const TARGET_MS = 150;
const roundsArg = process.argv.indexOf('--rounds');
const rounds = roundsArg >= 0 ? Number(process.argv[roundsArg + 1]) : 3;

if (!process.argv.includes('--no-build')) {
  execFileSync('npm', ['run', 'build', '-w', 'ui'], { cwd: repo, stdio: ['ignore', 'ignore', 'inherit'] });
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m]! : (s[m - 1]! + s[m]!) / 2;
};

// Waits, in the page, until the path is the target (or a page under it that the target redirects to) and no loading view is left in the work area, then
// for the frame after that one to be painted; answers the time since the click. (A plain string: the
// page never sees helpers that the TypeScript loader adds to functions.)
const PAINTED = `new Promise((done) => {
  const path = __PATH__;
  const check = () => {
    const area = document.querySelector('.work-area');
    const there = location.pathname === path || location.pathname.startsWith(path + '/');
    if (there && area && !area.querySelector('.loading-view')) {
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - window.__clickAt), 0));
    } else {
      requestAnimationFrame(check);
    }
  };
  check();
})`;

const service = await startService();
const browser = await launchBrowser();
try {
  const { page } = browser;
  await signIn(page, service.origin, 'admin', service.demoPassword, 'Ольга Смирнова');
  await page.locator('.rail-nav > .rail-group a').first().waitFor();
  // The click instant, taken in the page.
  await page.evaluate("document.addEventListener('click', () => { window.__clickAt = performance.now(); }, true)");
  const entries = (await page.evaluate(
    "[...document.querySelectorAll('.rail-nav > .rail-group a')].map((a) => ({ label: a.textContent, path: new URL(a.href).pathname }))",
  )) as { label: string; path: string }[];

  const times = new Map<string, number[]>();
  const firstVisit: number[] = [];
  const later: number[] = [];
  let previous = new URL(page.url()).pathname;
  for (let round = 0; round < rounds; round += 1) {
    for (const entry of entries) {
      if (entry.path === previous) {
        // Clicking the current entry navigates nowhere: step aside first.
        const other = entries.find((e) => e.path !== entry.path)!;
        await page.locator('.rail-nav > .rail-group a', { hasText: other.label }).first().click();
        await page.waitForURL((url) => url.pathname === other.path);
      }
      await page.locator('.rail-nav > .rail-group a').filter({ hasText: entry.label }).first().click();
      const ms = (await page.evaluate(PAINTED.replace('__PATH__', JSON.stringify(entry.path)))) as number;
      (times.get(entry.label) ?? times.set(entry.label, []).get(entry.label)!).push(ms);
      (round === 0 ? firstVisit : later).push(ms);
      previous = entry.path;
    }
  }

  console.log(`menu entries of the administrator: ${entries.length}, rounds: ${rounds}`);
  for (const [label, xs] of times) {
    console.log(`${label.padEnd(34)} first ${xs[0]!.toFixed(1).padStart(7)} ms   median ${median(xs).toFixed(1).padStart(7)} ms`);
  }
  const all = [...firstVisit, ...later];
  console.log(`median click-to-painted, first visits (screens loaded on demand): ${median(firstVisit).toFixed(1)} ms`);
  if (later.length) console.log(`median click-to-painted, later visits: ${median(later).toFixed(1)} ms`);
  console.log(`median click-to-painted, all: ${median(all).toFixed(1)} ms (target at most ${TARGET_MS} ms: ${median(all) <= TARGET_MS ? 'met' : 'NOT met'})`);
} finally {
  await browser.close();
  await service.stop();
}
