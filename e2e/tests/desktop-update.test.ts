// Self-update in the real desktop program under Xvfb: the update panel finds the release that
// dev-service offers behind TLS with a throw-away CA, downloads it with visible progress, and the
// verified installer is handed over (seen through the automation socket, nothing is started);
// a tampered installer ends in the failure text and is never handed over.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startService, type RunningService } from '../lib/service.ts';
import { startTlsFront, updateSwitches, type TlsFront } from '../lib/tlsFront.ts';
import { type DesktopApp, type Display, launchDesktop, startDisplay, studioBinaryExists } from '../desktop/driver.ts';
import { clickButton, waitInPage } from './desktop-session-helpers.ts';

const skip = !studioBinaryExists() && !process.env.CI ? 'build/bin/qor_studio is not built' : false;
const isAppPage = (url: string) => url.startsWith('qor://localhost/');
const HOST = 'updates.test';
const MIB = 1024 * 1024;
const run = promisify(execFile);

let display: Display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => {
  await display?.stop();
});

interface Stack {
  service: RunningService;
  front: TlsFront;
  app: DesktopApp;
  args: string[];
}

/** dev-service offering 0.1.33 with `releaseArgs`, TLS in front of it, and the program pointed at both. */
async function withUpdateStack(releaseArgs: string[], body: (stack: Stack) => Promise<void>): Promise<void> {
  const service = await startService({ args: ['--release-origin', `https://${HOST}`, ...releaseArgs] });
  let front: TlsFront | null = null;
  let app: DesktopApp | null = null;
  try {
    front = await startTlsFront(HOST, service.port);
    const extra = updateSwitches(front);
    app = await launchDesktop({ display, serviceOrigin: service.origin, args: extra });
    await app.waitForLoad(isAppPage);
    await body({ service, front, app, args: [`--service-origin=${service.origin}`, ...extra] });
  } finally {
    await app?.dispose();
    await front?.stop();
    await service.stop();
  }
}

const panelText = (app: DesktopApp) =>
  app.eval<string>(`return document.querySelector('[role="region"][aria-label="Обновления приложения"]')?.innerText ?? ''`);

function waitForPanel(app: DesktopApp, text: string, timeoutMs = 60000): Promise<unknown> {
  return waitInPage(
    app,
    `return document.querySelector('[role="region"][aria-label="Обновления приложения"]')?.innerText.includes(${JSON.stringify(text)})`,
    `the update panel to show "${text}"`,
    timeoutMs,
  );
}

test('an offered update is downloaded with progress, verified and handed to the installer', { skip }, async () => {
  const bytes = 6 * MIB;
  await withUpdateStack(['--release-bytes', String(bytes), '--release-pace-ms', '40'], async ({ app, args }) => {
    await waitForPanel(app, 'Доступна версия 0.1.33. Пакет обновляет приложение без повторной загрузки WebView2.');
    assert.match(await panelText(app), /Обновления QOR STUDIO · версия 0\.1\.32/);
    await clickButton(app, 'Скачать обновление');

    // The figure moves while the bytes arrive.
    const seen = new Set<string>();
    let shot = false;
    for (const deadline = Date.now() + 60000; Date.now() < deadline; ) {
      const text = await panelText(app);
      const figure = /Скачано (\d+) из 6 МБ…/.exec(text);
      if (figure) seen.add(figure[1]!);
      if (figure && Number(figure[1]) >= 2 && !shot && process.env.QOR_E2E_SHOT) {
        await run('import', ['-window', 'root', process.env.QOR_E2E_SHOT], { env: { ...process.env, DISPLAY: app.display } });
        shot = true;
      }
      if (text.includes('Подпись проверена. Обновление готово.')) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(seen.size >= 2, `progress figures seen: ${[...seen].join(', ')}`);
    await waitForPanel(app, 'Подпись проверена. Обновление готово.');

    const since = app.events.length;
    await clickButton(app, 'Установить и перезапустить');
    await waitInPage(app, `return document.querySelector('[role="dialog"]')?.innerText.includes('Сохраните работу. Установить обновление и перезапустить QOR STUDIO?')`, 'the question');
    // The program may end before it answers this evaluation.
    void app.eval(`setTimeout(() => document.querySelector('[role="dialog"] .btn-primary').click(), 0); return true`).catch(() => undefined);

    const opened = await app.waitForEvent((e) => e.event === 'open', 30000, since);
    assert.equal(opened.kind, 'installer');
    assert.match(String(opened.target), /QOR STUDIO-0\.1\.33-installer\.exe$/);
    // The program's own arguments follow, the automation socket (a temporary path) last.
    const given = String((opened as { arguments?: string }).arguments);
    const expected = `/P /R /UPDATE /ARGS ${args.join(' ')} --automation-socket=`;
    assert.ok(given.startsWith(expected), `installer arguments: ${given}`);
    assert.match(given.slice(expected.length), /^\S+automation\.sock$/);
    const exit = await app.waitForEvent((e) => e.event === 'exit', 30000, since);
    assert.equal((exit as { status?: number }).status, 0);
    assert.deepEqual(await app.exited, { code: 0, signal: null });
  });
});

test('a tampered installer ends in the failure text and is never handed over', { skip }, async () => {
  await withUpdateStack(['--release-bytes', String(MIB), '--release-tampered'], async ({ app }) => {
    await waitForPanel(app, 'Доступна версия 0.1.33.');
    await clickButton(app, 'Скачать обновление');
    await waitForPanel(app, 'Загрузка или проверка подписи не завершилась. Непроверенное обновление не устанавливается.');
    assert.doesNotMatch(await panelText(app), /Установить и перезапустить/);
    assert.deepEqual(app.events.filter((e) => e.event === 'open' || e.event === 'exit'), []);
  });
});
