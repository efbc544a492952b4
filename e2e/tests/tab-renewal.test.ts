// Several tabs of the plain browser share one stored session: when its access token expires, they all
// renew at once, and all of them must come out signed in on the same, still valid refresh token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { api, signIn, storedTokens, withStack } from '../lib/ui.ts';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const expiresAt = (access: string) =>
  (JSON.parse(Buffer.from(access.split('.')[1], 'base64url').toString('utf8')) as { exp: number }).exp * 1000;

for (const tabs of [2, 3]) {
  test(`${tabs} tabs renewing at once all stay signed in with one valid token`, () =>
    withStack(
      async ({ service, browser, page }) => {
        await signIn(page, service.origin, 'master', service.demoPassword, 'Сергей Волков');
        const pages: Page[] = [page];
        while (pages.length < tabs) {
          const tab = await browser.context.newPage();
          await tab.goto(`${service.origin}/`);
          await tab.getByText('Сергей Волков').first().waitFor();
          pages.push(tab);
        }
        // Past the expiry of the newest stored token: a tab still loading may have renewed the first one meanwhile.
        let before = (await storedTokens(page)).local;
        for (;;) {
          await sleep(Math.max(0, expiresAt(before.access!) - Date.now()) + 1100);
          const stored = (await storedTokens(page)).local;
          if (stored.access === before.access) break;
          before = stored;
        }

        // The renewal answers late, so every tab meets the expired token while the first renewal runs.
        await service.addFault({ kind: 'delay', path: '/api/auth/refresh/', delay_ms: 1500, times: -1 });
        await Promise.all(pages.map((tab) => tab.reload()));
        for (const tab of pages) await tab.getByText('Сергей Волков').first().waitFor();
        await sleep(500);
        for (const tab of pages) assert.ok(!new URL(tab.url()).pathname.startsWith('/login'), tab.url());

        const faults = (await api(service.origin, '/api/test/faults/')).body as { rules: { hits: number }[] };
        assert.equal(faults.rules[0].hits, 1, 'one renewal for all tabs');
        await service.clearFaults();

        const after = (await storedTokens(page)).local;
        assert.ok(after.access && after.refresh);
        assert.notEqual(after.refresh, before.refresh);
        assert.equal((await api(service.origin, '/api/me/', { token: after.access })).status, 200);
        assert.equal((await api(service.origin, '/api/auth/refresh/', { body: { refresh: before.refresh } })).status, 401);
        assert.equal((await api(service.origin, '/api/auth/refresh/', { body: { refresh: after.refresh } })).status, 200);
      },
      { accessTtlSeconds: 6 },
    ));
}
