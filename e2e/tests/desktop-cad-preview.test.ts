// The desktop program under Xvfb previews a STEP file from the local service: the page fetches
// the model from the service and the kernel module from the bundle, and the pinned worker runs it.
// QOR_CAD_PREVIEW_SCREENSHOT=<file.png> keeps a screenshot of the window.
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { startService } from '../lib/service.ts';
import { launchDesktop, startDisplay, studioBinaryExists } from '../desktop/driver.ts';
import { waitInPage } from './desktop-session-helpers.ts';

const skip = !studioBinaryExists() && !process.env.CI ? 'build/bin/qor_studio is not built' : false;
const CUBE = '/media/occt-samples/cube-10x10mm/Cube%2010x10.stp';
const NOTE = 'Приблизительные габариты триангуляции: 10.00 × 10.00 × 10.00 мм. Нормализованный импорт, не точное измерение CAD.';

test('the desktop program previews a STEP file through the pinned worker', { skip }, async () => {
  const display = await startDisplay();
  const service = await startService({ seed: false });
  const app = await launchDesktop({ display, serviceOrigin: service.origin }).catch(async (err) => {
    await service.stop();
    await display.stop();
    throw err;
  });
  try {
    await app.waitForLoad((url) => url.startsWith('qor://localhost/'));
    const page = `qor://localhost/test/cad-preview?src=${encodeURIComponent(service.origin + CUBE)}`;
    await app.navigateAndWait(page, (url) => url.includes('/test/cad-preview'));
    const outcome = await waitInPage<string>(
      app,
      'return document.querySelector("[data-testid=preview-outcome]")?.textContent || ""',
      'the end of the preview',
      60000,
    );
    assert.equal(outcome, 'ok', await app.eval<string>('return document.body.innerText'));
    // An exact CAD result exists only as the worker's checked answer, so "ok" means the pinned worker ran.
    const shown = await app.eval<{ text: string; canvas: number }>(`
      return {
        text: document.body.innerText,
        canvas: document.querySelector('.cad-preview-stage canvas')?.width ?? 0,
      };`);
    assert.ok(shown.text.includes(NOTE), shown.text);
    assert.ok(shown.canvas > 0);
    const shot = process.env.QOR_CAD_PREVIEW_SCREENSHOT;
    if (shot) {
      await new Promise((r) => setTimeout(r, 1000));
      execFileSync('import', ['-display', display.name, '-window', 'root', resolve(process.env.INIT_CWD ?? process.cwd(), shot)]);
    }
  } finally {
    await app.dispose();
    await service.stop();
    await display.stop();
  }
});
