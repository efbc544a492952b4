// The file preview in chromium against dev-service: every kind shows, hostile and foreign
// media fail with the screen texts, the kernel runs only from a verified module, and no worker
// outlives a preview. Uses the UI build with the test pages (the bare preview page).
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { repoRoot } from '../lib/service.ts';
import { withStack } from '../lib/ui.ts';

const TEXT = {
  note: 'Предпросмотр — для файлов до 20 МБ. Более крупный оригинал можно скачать; предел хранения остаётся 50 МБ.',
  noPreview: 'Этот формат сохранён как оригинал. Встроенный просмотр DWG/DXF, SVG и GLTF с внешними ресурсами не выполняется.',
  cancelled: 'Предпросмотр отменён или превысил время ожидания. Оригинал доступен для скачивания.',
  failed: 'Не удалось показать модель: отмена, лимит или неподдерживаемый файл. Оригинал можно скачать.',
  documentFailed: 'Предпросмотр недоступен. Скачайте оригинал; файл не изменён.',
  cube: 'Приблизительные габариты триангуляции: 10.00 × 10.00 × 10.00 мм. Нормализованный импорт, не точное измерение CAD.',
  meshUnits: 'Единицы STL/OBJ не заданы: размеры в миллиметрах не предполагаются.',
  glbUnits: 'Модель GLB. Измерительные единицы исходного проекта не подтверждены.',
};
const CUBE = '/media/occt-samples/cube-10x10mm/Cube%2010x10';

// The end-to-end build with the test pages (scripts/test.d/40-e2e.sh makes it); made here when absent.
const uiDist = join(repoRoot, 'ui', 'dist-test');
before(() => {
  if (existsSync(join(uiDist, 'index.html'))) return;
  execFileSync('npm', ['run', 'build', '-w', 'ui'], {
    cwd: repoRoot,
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, QOR_UI_TEST_PAGES: '1', QOR_UI_SERVICE_ORIGIN: '' },
  });
});

const open = (page: Page, origin: string, src: string, format?: string) =>
  page.goto(`${origin}/test/cad-preview?src=${encodeURIComponent(src)}${format ? `&format=${format}` : ''}`);
const outcome = (page: Page) => page.getByTestId('preview-outcome').textContent();
async function ended(page: Page) {
  await page.waitForFunction(() => document.querySelector('[data-testid="preview-outcome"]')?.textContent !== '');
  // The worker is terminated as the import ends; the browser reports it gone a little later (longer on a busy machine).
  for (const deadline = Date.now() + 15_000; page.workers().length && Date.now() < deadline; ) await page.waitForTimeout(100);
  assert.deepEqual(page.workers(), []);
}

/** The canvas shows more than the background: the model was drawn. */
async function drawn(page: Page): Promise<boolean> {
  const shot = await page.locator('.cad-preview-stage canvas').screenshot();
  // Different model and background colours give a PNG far larger than a flat one.
  return shot.length > 3000;
}

test('every kind shows, with its note and the download', () =>
  withStack(
    async ({ service, page }) => {
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      const cases: [string, string | null][] = [
        [`${CUBE}.stp`, TEXT.cube],
        [`${CUBE}.igs`, TEXT.cube],
        [`${CUBE}.stl`, TEXT.meshUnits],
        ['/media/demo/bracket.obj', TEXT.meshUnits],
        ['/media/demo/bracket.glb', TEXT.glbUnits],
      ];
      for (const [src, sizeNote] of cases) {
        await open(page, service.origin, src);
        await page.getByText(TEXT.note).waitFor();
        await page.getByText(sizeNote!).waitFor({ timeout: 30000 });
        await page.getByRole('button', { name: 'Общий вид' }).click();
        assert.equal(await outcome(page), 'ok', src);
        assert.ok(await drawn(page), `${src} was drawn`);
        await ended(page);
        assert.equal(await page.getByRole('link', { name: 'Скачать оригинал' }).getAttribute('href'), src);
      }

      await open(page, service.origin, '/media/demo/bracket-drawing.pdf');
      const frame = page.getByTitle('PDF');
      await frame.waitFor();
      assert.match((await frame.getAttribute('src')) ?? '', /^blob:/);

      await open(page, service.origin, '/media/demo/bracket-sketch.png');
      const image = page.getByAltText('Чертёж');
      await image.waitFor();
      assert.equal(await image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth), 160);
      assert.deepEqual(errors, []);
    },
    { uiDist },
  ));

test('DXF offers only the download', () =>
  withStack(
    async ({ service, page }) => {
      const media: string[] = [];
      page.on('request', (r) => r.url().includes('/media/') && media.push(r.url()));
      await open(page, service.origin, '/media/demo/bracket-outline.dxf');
      await page.getByText(TEXT.noPreview).waitFor();
      assert.equal(await page.getByRole('link', { name: 'Скачать оригинал' }).count(), 1);
      assert.equal(await page.locator('canvas, iframe, img').count(), 0);
      assert.deepEqual(media, []);
    },
    { uiDist },
  ));

test('"Отменить" ends the preparation with the cancel text and no worker left', () =>
  withStack(
    async ({ service, page }) => {
      await open(page, service.origin, '/media/test-faults/slow.stp');
      await page.getByText('Подготавливаем модель…').waitFor();
      await page.getByRole('button', { name: 'Отменить' }).click();
      await page.getByText(TEXT.cancelled).waitFor();
      assert.equal(await outcome(page), 'CAD_CANCELLED_OR_TIMEOUT');
      await page.getByRole('link', { name: 'Скачать оригинал' }).waitFor();
      await ended(page);
    },
    { uiDist },
  ));

test('a tampered kernel module fails the preview before any worker starts', () =>
  withStack(
    async ({ service, page }) => {
      const workers: string[] = [];
      page.on('worker', (w) => workers.push(w.url()));
      const res = await fetch(`${service.origin}/api/test/media/`, {
        method: 'PUT',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ tamper_module: true }),
      });
      assert.equal(res.status, 200);
      await open(page, service.origin, `${CUBE}.stp`);
      await page.getByText(TEXT.failed).waitFor();
      assert.equal(await outcome(page), 'CAD_ASSET_INTEGRITY_FAILED');
      assert.deepEqual(workers, []);
      assert.deepEqual(page.workers(), []);
    },
    { uiDist },
  ));

test('hostile media answers and foreign addresses fail with the texts', () =>
  withStack(
    async ({ service, page }) => {
      const requests: string[] = [];
      page.on('request', (r) => requests.push(r.url()));
      const hostile: [string, string, string][] = [
        ['/media/test-faults/redirect.stl', TEXT.failed, 'DOCUMENT_DOWNLOAD_FAILED'],
        ['/media/test-faults/html.stl', TEXT.failed, 'DOCUMENT_DOWNLOAD_FAILED'],
        ['/media/test-faults/over-length.stl', TEXT.failed, 'DOCUMENT_PREVIEW_LIMIT'],
        ['/media/test-faults/over-stream.stl', TEXT.failed, 'DOCUMENT_PREVIEW_LIMIT'],
        ['/media/demo/missing.stp', TEXT.failed, 'CAD_PREVIEW_UNAVAILABLE'],
        ['/media/demo/bracket.obj#part', TEXT.failed, 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
        ['http://127.0.0.2:9/media/part.stl', TEXT.failed, 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
        ['/api/me/?f=part.stp', TEXT.failed, 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
        ['https://drawings.example/media/sheet.pdf', TEXT.documentFailed, 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
      ];
      for (const [src, text, code] of hostile) {
        await open(page, service.origin, src, src.includes('?') ? 'stp' : undefined);
        await page
          .getByText(text)
          .waitFor()
          .catch(async (err: Error) => {
            throw new Error(`${src}: ${err.message}\noutcome: ${await outcome(page)}\n${await page.locator('main').innerText()}`);
          });
        const seen = await outcome(page);
        // A missing STEP file fails inside the import, which reports the download step.
        assert.equal(seen, code === 'CAD_PREVIEW_UNAVAILABLE' ? 'DOCUMENT_DOWNLOAD_FAILED' : code, src);
        await ended(page);
      }
      const stray = requests.filter((u) => {
        const url = new URL(u);
        return ['127.0.0.2', 'drawings.example'].includes(url.hostname) || url.pathname === '/api/me/' || url.pathname.endsWith('/bracket.obj');
      });
      assert.deepEqual(stray, []);
    },
    { uiDist },
  ));
