// Hostile input reaching the real desktop program under Xvfb: messages nested too deeply for the
// bridge, and a local web server's page shown under the "qor.localhost" name in the main window.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startService, type RunningService } from '../lib/service.ts';
import { type DesktopApp, type Display, launchDesktop, startDisplay, studioBinaryExists } from '../desktop/driver.ts';

const skip = !studioBinaryExists() && !process.env.CI ? 'build/bin/qor_studio is not built' : false;
const isAppPage = (url: string) => url.startsWith('qor://localhost/');
const MAX_DEPTH = 64; // the deepest nesting the shell reads from outside

let display: Display;
let service: RunningService;
let app: DesktopApp;
// A local web server that answers every request with one page; the program's web engine reaches it
// as its HTTP proxy, so the page's origin is exactly "http://qor.localhost" without taking port 80.
let localServer: Server;
const localRequests: string[] = [];

before(async () => {
  if (skip) return;
  localServer = createServer((req, res) => {
    localRequests.push(req.url ?? ''); // absolute form: the server is asked as a proxy
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>local server</title><p>a page of some local web server</p>');
  });
  await new Promise<void>((r) => localServer.listen(0, '127.0.0.1', r));
  const proxy = `http://127.0.0.1:${(localServer.address() as AddressInfo).port}`;
  display = await startDisplay();
  service = await startService({ seed: false });
  app = await launchDesktop({
    display,
    serviceOrigin: service.origin,
    // The service itself is reached directly; only other hosts go through the "proxy".
    env: { http_proxy: proxy, HTTP_PROXY: proxy, no_proxy: '127.0.0.1', NO_PROXY: '127.0.0.1' },
  });
  await app.waitForLoad(isAppPage);
});
after(async () => {
  await app?.dispose();
  await service?.stop();
  await display?.stop();
  await new Promise((r) => (localServer ? localServer.close(r) : r(undefined)));
});

// Sends `text` on the raw command channel and returns the parsed reply.
async function raw(build: string): Promise<{ ok: boolean; error?: unknown; value?: unknown }> {
  const reply = await app.eval<string>(`return await window.webkit.messageHandlers.qor.postMessage(${build})`);
  return JSON.parse(reply);
}

test('command messages nested deeper than the limit are refused as malformed, and the program lives on', { skip }, async () => {
  // The message object and its arguments are two levels; `deep` adds the rest.
  const cases: Array<[number, unknown]> = [
    [MAX_DEPTH, { ok: false, error: 'desktop_qor_unavailable' }], // read; organisation 0 is the command's refusal
    [MAX_DEPTH + 1, { ok: false, error: 'malformed bridge message' }],
    [1_000_000, { ok: false, error: 'malformed bridge message' }], // 2 MB
  ];
  for (const [depth, reply] of cases) {
    const inner = depth - 2;
    const message = `'{"kind":"invoke","command":"desktop_factory_cabinet_open","args":{"organization":0,"deep":'
      + '['.repeat(${inner}) + ']'.repeat(${inner}) + '}}'`;
    assert.deepEqual(await raw(message), reply, `depth ${depth}`);
  }
  // Still running and answering.
  assert.deepEqual(await raw(`JSON.stringify({ kind: 'app_version' })`), {
    ok: true,
    value: { name: 'QOR STUDIO', version: '0.1.32', identifier: 'ru.qorstudio.desktop' },
  });
  assert.deepEqual(app.events.filter((e) => e.event === 'open'), []);
});

test('a local web server\'s page under "qor.localhost" in the main window gets no answer from any command', { skip }, async () => {
  // Something worth stealing: the app page remembers a session. Not an automatic one: when the test returns to
  // the app page, the UI would renew it, the service would refuse the made-up token and the UI would forget it.
  const material = '{"username":"ivanova","refresh":"secret-refresh","auto":false}';
  const call = (body: string) =>
    app.eval<{ ok: boolean; value?: unknown; error?: unknown }>(
      `try { return { ok: true, value: await (${body}) }; } catch (e) { return { ok: false, error: e }; }`,
    );
  const invoke = (command: string, args: unknown) =>
    call(`window.__QOR_DESKTOP__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  assert.deepEqual(await invoke('remembered_session_write', { material }), { ok: true, value: null });

  // The app's own page cannot take the window there, nor open another window.
  await app.eval(`window.open('http://qor.localhost/opened'); location.href = 'http://qor.localhost/'; return null`);
  await new Promise((r) => setTimeout(r, 1500));
  assert.ok(isAppPage((await app.url()) ?? ''), `${await app.url()}`);
  assert.deepEqual(localRequests, []);

  // Shown there all the same (the program's own navigation, as a test can do), it gets nothing.
  await app.navigateAndWait('http://qor.localhost/', (u) => u.startsWith('http://qor.localhost/'));
  try {
    assert.equal(await app.eval('return location.origin'), 'http://qor.localhost');
    assert.equal(await app.eval('return document.title'), 'local server');
    assert.ok(localRequests.includes('http://qor.localhost/'), localRequests.join(', '));

    const words: Array<[string, unknown, string]> = [
      ['remembered_session_read', {}, 'store'],
      ['remembered_session_write', { material: '{"username":"x"}' }, 'store'],
      ['remembered_session_clear', {}, 'store'],
      ['desktop_qor_open', { code: 'ABCDE12345' }, 'desktop_qor_unavailable'],
      ['desktop_studio_open', { code: 'ABCDE12345' }, 'desktop_studio_unavailable'],
      ['desktop_signup_open', {}, 'desktop_qor_unavailable'],
      ['desktop_factory_cabinet_open', { organization: 7 }, 'desktop_qor_unavailable'],
      ['desktop_release_open', { installerUrl: `${service.origin}/downloads/windows/a-update.nsis.exe` }, 'desktop_qor_unavailable'],
      ['desktop_update_check', {}, 'update_unavailable'],
      ['desktop_update_download', { generation: 1 }, 'update_unavailable'],
      ['desktop_update_install', { generation: 1 }, 'update_unavailable'],
      ['desktop_update_cancel', {}, 'update_unavailable'],
    ];
    for (const [command, args, word] of words) {
      assert.deepEqual(await invoke(command, args), { ok: false, error: word }, command);
    }
    assert.equal((await call('window.__QOR_DESKTOP__.appVersion()')).ok, false);
    assert.equal((await call(`window.__QOR_DESKTOP__.listen('studio-update-progress', () => {})`)).ok, false);
    assert.deepEqual(app.events.filter((e) => e.event === 'open'), []);
  } finally {
    await app.navigateAndWait('qor://localhost/', isAppPage);
  }
  // The remembered session is untouched.
  assert.deepEqual(await invoke('remembered_session_read', {}), { ok: true, value: material });
  assert.deepEqual(await invoke('remembered_session_clear', {}), { ok: true, value: null });
});

test('the start-up reset leaves service workers of other local origins alone', { skip }, async () => {
  // A local site at http://localhost:<port> registers a worker in the program's web storage; a
  // restart clears only the app origin's workers, never every "localhost" record.
  const site = createServer((req, res) => {
    if (req.url === '/sw.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end("self.addEventListener('fetch', () => {});");
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>site</title>');
  });
  await new Promise<void>((r) => site.listen(0, '127.0.0.1', r));
  const page = `http://localhost:${(site.address() as AddressInfo).port}/`;
  const home = await mkdtemp(join(tmpdir(), 'qor-desktop-sw-'));
  const registrations = (run: DesktopApp) =>
    run.eval<number>(`return (await navigator.serviceWorker.getRegistrations()).length`);
  try {
    const first = await launchDesktop({ display, dataHome: home, serviceOrigin: service.origin });
    try {
      await first.waitForLoad(isAppPage);
      await first.navigateAndWait(page, (u) => u.startsWith(page));
      await first.eval(`await navigator.serviceWorker.register('/sw.js'); await navigator.serviceWorker.ready; return null`);
      assert.equal(await registrations(first), 1);
      await first.close();
      await first.exited;
    } finally {
      await first.dispose();
    }
    const second = await launchDesktop({ display, dataHome: home, serviceOrigin: service.origin });
    try {
      await second.waitForLoad(isAppPage); // the reset ran before the app loaded
      await second.navigateAndWait(page, (u) => u.startsWith(page));
      assert.equal(await registrations(second), 1);
    } finally {
      await second.dispose();
    }
  } finally {
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    await new Promise((r) => site.close(r));
  }
});
