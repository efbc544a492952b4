// The real desktop program under Xvfb: start-up, side-by-side launches, closing, the QA switch.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { type Display, launchDesktop, runToExit, startDisplay, studioBinaryExists } from '../desktop/driver.ts';

// CI always builds the program first; a developer without a native build skips these.
const skip = !studioBinaryExists() && !process.env.CI ? 'build/bin/qor_studio is not built' : false;
const isAppPage = (url: string) => url.startsWith('qor://localhost/');

let display: Display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => {
  await display?.stop();
});

test('the program reaches the app origin with the desktop bridge and exits with 0 when its window is closed', { skip }, async () => {
  const app = await launchDesktop({ display });
  try {
    // The window starts at about:blank, then loads the app origin's root.
    const loaded = await app.waitForLoad(isAppPage);
    const firstLoads = app.events.filter((e) => e.event === 'load').map((e) => e.url);
    assert.ok(firstLoads.indexOf(loaded) >= 0);
    assert.ok(!firstLoads.slice(0, firstLoads.indexOf(loaded)).some((u) => u && u !== 'about:blank' && !isAppPage(u)));
    assert.equal(await app.title(), 'QOR STUDIO');
    const page = await app.eval<{ origin: string; bridge: string; windows: boolean; secure: boolean }>(
      `return { origin: location.origin, bridge: typeof window.__QOR_DESKTOP__,
                windows: window.__QOR_DESKTOP__.windowsCommandSet, secure: window.isSecureContext }`,
    );
    assert.deepEqual(page, { origin: 'qor://localhost', bridge: 'object', windows: true, secure: true });
    // Local files never replace the UI (a file dropped on the window asks for exactly this).
    await app.navigate('file:///etc/hostname');
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(isAppPage((await app.url()) ?? ''));
    // The window keeps its configured size.
    const size = await app.eval<[number, number]>('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(size, [1280, 800]);

    await app.close();
    const exit = await app.exited;
    assert.deepEqual(exit, { code: 0, signal: null }, app.output());
  } finally {
    await app.dispose();
  }
});

test('two launches run side by side as independent processes', { skip }, async () => {
  // The same user folders, as two launches by one user would have.
  const home = await mkdtemp(join(tmpdir(), 'qor-desktop-shared-'));
  const first = await launchDesktop({ display, dataHome: home });
  const second = await launchDesktop({ display, dataHome: home });
  try {
    assert.notEqual(first.pid, second.pid);
    await Promise.all([first.waitForLoad(isAppPage), second.waitForLoad(isAppPage)]);
    // Each has its own page: a value set in one is not seen by the other's window.
    await first.eval('window.__marker = "first"; return null');
    assert.equal(await second.eval('return window.__marker ?? null'), null);

    await first.close();
    assert.equal((await first.exited).code, 0);
    // The second keeps running and answering.
    assert.equal(await second.eval('return location.origin'), 'qor://localhost');
    await second.close();
    assert.equal((await second.exited).code, 0);
  } finally {
    await first.dispose();
    await second.dispose();
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
});

test('the QA switch ends the program with 101 and the fatal message before any window', { skip }, async () => {
  for (const args of [['--studio-isolated-qa'], ['--first', '--studio-isolated-qa', '--last']]) {
    const socket = join(await mkdtemp(join(tmpdir(), 'qor-qa-')), 'automation.sock');
    const result = await runToExit({ display, args: [...args, `--automation-socket=${socket}`] });
    assert.equal(result.code, 101, result.output);
    assert.match(result.output, /isolated QA context must be valid before startup: qa_profile_mode_mismatch/);
    // The automation socket is opened only once the window exists: it never appeared.
    assert.equal(existsSync(socket), false);
  }
});

test('the QA switch with a value or in capitals is no match: the program starts normally', { skip }, async () => {
  for (const arg of ['--studio-isolated-qa=/tmp/qa', '--STUDIO-ISOLATED-QA']) {
    const app = await launchDesktop({ display, args: [arg] });
    try {
      await app.waitForLoad(isAppPage);
    } finally {
      await app.dispose();
    }
  }
});
