import { test } from 'node:test';
import assert from 'node:assert/strict';
import { signIn, withStack } from '../lib/ui.ts';

test('the plain-browser UI loads from the service at "/" and at "/app/"', () =>
  withStack(async ({ service, page }) => {
    const failures: string[] = [];
    page.on('pageerror', (e) => failures.push(e.message));
    page.on('response', (r) => {
      if (r.status() >= 400 && !r.url().includes('/api/')) failures.push(`${r.status()} ${r.url()}`);
    });
    for (const start of ['/', '/app/']) {
      await page.goto(service.origin + start);
      await page.getByRole('heading', { name: 'QOR Studio' }).waitFor();
      assert.equal(await page.title(), 'QOR Studio');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');
      await page.getByLabel('Логин').waitFor();
    }
    assert.deepEqual(failures, []);
  }));

test('"/qor-login-config.json" is served byte for byte', () =>
  withStack(async ({ service, page }) => {
    await page.goto(`${service.origin}/login`);
    const seen = await page.evaluate(async () => {
      const res = await fetch('/qor-login-config.json', { cache: 'no-store' });
      const bytes = new Uint8Array(await res.arrayBuffer());
      return { type: res.headers.get('content-type'), bytes: Array.from(bytes) };
    });
    assert.equal(Buffer.from(seen.bytes).toString('latin1'), '{"enabled":false}');
    assert.equal(seen.bytes.length, 17);
    assert.match(seen.type ?? '', /^application\/json/);
  }));

test('the theme toggles, is applied at once and survives a reload', () =>
  withStack(async ({ service, page }) => {
    await signIn(page, service.origin, 'planner', service.demoPassword, 'Андрей Козлов');
    const theme = () =>
      page.evaluate(() => ({
        attr: document.documentElement.dataset.theme,
        scheme: document.documentElement.style.colorScheme,
        stored: localStorage.getItem('qor-design-theme'),
      }));
    assert.deepEqual(await theme(), { attr: 'dark', scheme: 'dark', stored: null });

    await page.getByRole('button', { name: 'Включить светлую тему' }).click();
    assert.deepEqual(await theme(), { attr: 'light', scheme: 'light', stored: 'light' });
    await page.reload();
    await page.getByRole('button', { name: 'Включить тёмную тему' }).click();
    assert.deepEqual(await theme(), { attr: 'dark', scheme: 'dark', stored: 'dark' });

    // Only the exact value "light" selects the light theme.
    await page.evaluate(() => localStorage.setItem('qor-design-theme', 'Light'));
    await page.reload();
    await page.getByRole('button', { name: 'Включить светлую тему' }).waitFor();
    assert.equal((await theme()).attr, 'dark');
  }));
