// Where the chromium STEP import spends its time: module download and digest on the page, and the
// rest (worker start, kernel compile and run, transfer, checks), optionally with V8 flags.
//   node --import tsx bench/cad/probe.mts [--js-flags "<flags>"]
import { chromium } from 'playwright-core';
import { join } from 'node:path';
import { CHROMIUM_ARGS, CHROMIUM_PATH } from '../../e2e/lib/browser.ts';
import { repoRoot, startService } from '../../e2e/lib/service.ts';

const flagsAt = process.argv.indexOf('--js-flags');
const jsFlags = flagsAt > 0 ? [`--js-flags=${process.argv[flagsAt + 1]}`] : [];
const service = await startService({ uiDist: join(repoRoot, 'ui', 'dist-test'), seed: false, testFaults: false });
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: [...CHROMIUM_ARGS, ...jsFlags] });
try {
  const page = await browser.newPage();
  await page.goto(`${service.origin}/test/cad-preview`);
  await page.waitForFunction(() => typeof window.qorCadImportMs === 'function');
  const src = '/media/occt-samples/cax-if/as1-oc-214/as1-oc-214.stp';
  for (let i = 0; i < 4; i++) {
    const pageSide = await page.evaluate(async () => {
      const t = performance.now();
      const bytes = await (await fetch('/cad-preview/occt-0.0.23/occt-import-js.wasm', { cache: 'no-store' })).arrayBuffer();
      await crypto.subtle.digest('SHA-256', bytes);
      return performance.now() - t;
    });
    const total = await page.evaluate((s) => window.qorCadImportMs!(s, 'step', 600000), src);
    console.log(`module download + digest ${pageSide.toFixed(0)} ms, whole import ${total.toFixed(0)} ms ${jsFlags.join(' ')}`);
  }
} finally {
  await browser.close();
  await service.stop();
}
