// External destinations and the remembered-session store in the real program under Xvfb: the
// app page calls the commands through the desktop bridge; what the program would open in the
// browser is observed through the automation launcher, never a real browser.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startService, type RunningService } from '../lib/service.ts';
import { type DesktopApp, type Display, launchDesktop, startDisplay, studioBinaryExists } from '../desktop/driver.ts';

const skip = !studioBinaryExists() && !process.env.CI ? 'build/bin/qor_studio is not built' : false;
const isAppPage = (url: string) => url.startsWith('qor://localhost/');

let display: Display;
let service: RunningService;
let dataHome: string;
let app: DesktopApp;

async function launch(): Promise<DesktopApp> {
  const started = await launchDesktop({ display, serviceOrigin: service.origin, dataHome });
  await started.waitForLoad(isAppPage);
  return started;
}

before(async () => {
  if (skip) return;
  display = await startDisplay();
  service = await startService({ seed: false });
  dataHome = await mkdtemp(join(tmpdir(), 'qor-destinations-home-'));
  app = await launch();
});
after(async () => {
  await app?.dispose();
  await service?.stop();
  await display?.stop();
  if (dataHome) await rm(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

function invoke(target: DesktopApp, command: string, args?: unknown) {
  const call = `window.__QOR_DESKTOP__.invoke(${JSON.stringify(command)}${args === undefined ? '' : `, ${JSON.stringify(args)}`})`;
  return target.eval<{ ok: boolean; value?: unknown; error?: unknown }>(
    `try { return { ok: true, value: await (${call}) }; } catch (e) { return { ok: false, error: e }; }`,
  );
}
const opened = (target: DesktopApp) => target.events.filter((e) => e.event === 'open');

test('the destination commands open the service pages they build, and nothing they refuse', { skip }, async () => {
  const o = service.origin;
  const installer = `${o}/downloads/windows/0.2.0/qor-studio-0.2.0-windows-unsigned-nsis.exe`;
  const refusals: Array<[string, unknown, string]> = [
    ['desktop_studio_open', { code: 'abcde12345' }, 'desktop_studio_unavailable'],
    ['desktop_studio_open', { code: 'ABCDE1234' }, 'desktop_studio_unavailable'],
    ['desktop_qor_open', { code: 'ABCDE1234U' }, 'desktop_qor_unavailable'],
    ['desktop_factory_cabinet_open', { organization: 0 }, 'desktop_qor_unavailable'],
    ['desktop_release_open', { installerUrl: `${installer}?x=1` }, 'desktop_release_invalid'],
    ['desktop_release_open', { installerUrl: `${o}/downloads/windows/a/b/qor-studio-1-windows-unsigned-nsis.exe` }, 'desktop_release_invalid'],
    ['desktop_release_open', { installerUrl: 'https://evil.example/downloads/windows/x/qor-studio-1-windows-unsigned-nsis.exe' }, 'desktop_release_invalid'],
  ];
  for (const [command, args, word] of refusals) {
    assert.deepEqual(await invoke(app, command, args), { ok: false, error: word }, `${command} ${JSON.stringify(args)}`);
  }

  const accepted: Array<[string, unknown, string]> = [
    ['desktop_studio_open', { code: 'ABCDE12345' }, `${o}/cabinet.html?login=1&studio-desktop=1#studio-desktop-code=ABCDE12345`],
    ['desktop_qor_open', { code: '0123456789' }, `${o}/cabinet.html?login=1&desktop=1#desktop-code=0123456789`],
    ['desktop_signup_open', {}, `${o}/cabinet.html?login=1`],
    ['desktop_factory_cabinet_open', { organization: 7 }, `${o}/cabinet.html?organization=7#company-factories`],
    ['desktop_release_open', { installerUrl: installer }, installer],
  ];
  for (const [command, args] of accepted) {
    assert.deepEqual(await invoke(app, command, args), { ok: true, value: null }, command);
  }
  const last = accepted[accepted.length - 1][2];
  await app.waitForEvent((e) => e.event === 'open' && e.target === last);
  assert.deepEqual(
    opened(app).map((e) => [e.kind, e.target]),
    accepted.map(([, , address]) => ['browser', address]),
  );
});

test('the remembered session is kept protected in the user data folder and survives a restart', { skip }, async () => {
  const file = join(dataHome, 'data', 'ru.qorstudio.desktop', 'remembered-session.dpapi');
  const material = JSON.stringify({ username: 'ivanova', refresh: 'refresh-token-e2e', auto: false });

  assert.deepEqual(await invoke(app, 'remembered_session_clear'), { ok: true, value: null });
  assert.deepEqual(await invoke(app, 'remembered_session_read'), { ok: true, value: null });
  assert.deepEqual(await invoke(app, 'remembered_session_write', { material }), { ok: true, value: null });
  assert.deepEqual(await invoke(app, 'remembered_session_read'), { ok: true, value: material });
  assert.ok(!(await readFile(file)).includes('refresh-token-e2e'), 'the file holds protected bytes only');

  // Refused sizes leave the stored material as it was.
  assert.deepEqual(await invoke(app, 'remembered_session_write', { material: '' }), { ok: false, error: 'store' });
  const tooLong = await app.eval(`try {
      return await window.__QOR_DESKTOP__.invoke('remembered_session_write', { material: 'x'.repeat(32769) });
    } catch (e) { return e; }`);
  assert.equal(tooLong, 'store');
  assert.deepEqual(await invoke(app, 'remembered_session_read'), { ok: true, value: material });

  // The next run of the program reads what this one stored.
  await app.close();
  assert.equal((await app.exited).code, 0);
  await app.dispose();
  app = await launch();
  assert.deepEqual(await invoke(app, 'remembered_session_read'), { ok: true, value: material });
  assert.deepEqual(await invoke(app, 'remembered_session_clear'), { ok: true, value: null });
  assert.deepEqual(await invoke(app, 'remembered_session_clear'), { ok: true, value: null });
  assert.deepEqual(await invoke(app, 'remembered_session_read'), { ok: true, value: null });
  assert.equal(existsSync(file), false);
  assert.deepEqual(opened(app), []);
});
