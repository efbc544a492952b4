// The desktop bridge and the command surface in the real program under Xvfb.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startService, type RunningService } from '../lib/service.ts';
import { type DesktopApp, type Display, launchDesktop, startDisplay, studioBinaryExists } from '../desktop/driver.ts';

const skip = !studioBinaryExists() && !process.env.CI ? 'build/bin/qor_studio is not built' : false;
const isAppPage = (url: string) => url.startsWith('qor://localhost/');

let display: Display;
let service: RunningService;
let app: DesktopApp;

before(async () => {
  if (skip) return;
  display = await startDisplay();
  service = await startService({ seed: false });
  app = await launchDesktop({ display, serviceOrigin: service.origin });
  await app.waitForLoad(isAppPage);
});
after(async () => {
  await app?.dispose();
  await service?.stop();
  await display?.stop();
});

// Calls the bridge in the main window; settles with {ok, value} or {ok: false, error}.
function call(body: string) {
  return app.eval<{ ok: boolean; value?: unknown; error?: unknown }>(
    `try { return { ok: true, value: await (${body}) }; } catch (e) { return { ok: false, error: e }; }`,
  );
}
const invoke = (command: string, args?: unknown) =>
  call(`window.__QOR_DESKTOP__.invoke(${JSON.stringify(command)}${args === undefined ? '' : `, ${JSON.stringify(args)}`})`);

test('a page of the app origin calls commands and gets their words', { skip }, async () => {
  assert.deepEqual(await call('window.__QOR_DESKTOP__.appVersion()'), {
    ok: true,
    value: { name: 'QOR STUDIO', version: '0.1.32', identifier: 'ru.qorstudio.desktop' },
  });
  assert.equal(await app.eval('return window.__QOR_DESKTOP__.serviceOrigin'), service.origin);
  // Organisation 0 is always refused with the command's word.
  assert.deepEqual(await invoke('desktop_factory_cabinet_open', { organization: 0 }), {
    ok: false,
    error: 'desktop_qor_unavailable',
  });
  // listen resolves with an unlisten function; events reach the handler until it is called.
  assert.deepEqual(
    await app.eval(`const seen = [];
                    const off = await window.__QOR_DESKTOP__.listen('studio-update-progress', (p) => seen.push(p));
                    window.__QOR_DESKTOP_DELIVER__('studio-update-progress', { generation: 1, downloaded: 5 });
                    window.__QOR_DESKTOP_DELIVER__('another-event', 1);
                    off();
                    window.__QOR_DESKTOP_DELIVER__('studio-update-progress', { generation: 1, downloaded: 9 });
                    return [typeof off, seen]`),
    ['function', [{ generation: 1, downloaded: 5 }]],
  );
  // The bridge cannot be replaced by the page.
  assert.equal(await app.eval(`window.__QOR_DESKTOP__ = null; return typeof window.__QOR_DESKTOP__.invoke`), 'function');
  // Nothing was opened outside the program.
  assert.deepEqual(app.events.filter((e) => e.event === 'open'), []);
});

test('the IPC layer refuses bad arguments and unknown commands with a message naming command and key', { skip }, async () => {
  const refusals: Array<[string, unknown, string]> = [
    ['desktop_factory_cabinet_open', { organization: 1.5 }, 'organization'],
    ['desktop_factory_cabinet_open', { organization: -1 }, 'organization'],
    ['desktop_factory_cabinet_open', { organization: '7' }, 'organization'],
    ['desktop_factory_cabinet_open', { organization: 4294967296 }, 'organization'],
    ['desktop_update_download', {}, 'generation'],
    ['desktop_studio_open', { code: 5 }, 'code'],
    ['desktop_remove_everything', {}, ''],
  ];
  for (const [command, args, key] of refusals) {
    const r = await invoke(command, args);
    assert.equal(r.ok, false, command);
    assert.equal(typeof r.error, 'string');
    assert.ok(String(r.error).includes(command) && String(r.error).includes(key), `${command}: ${r.error}`);
  }
  // Members "window" and "state" are the shell's own; sending them changes nothing.
  assert.deepEqual(await invoke('desktop_factory_cabinet_open', { organization: 0, window: 'main', state: {} }), {
    ok: false,
    error: 'desktop_qor_unavailable',
  });
});

test('a page of another origin in the main window gets nothing', { skip }, async () => {
  await app.navigateAndWait(`${service.origin}/`, (u) => u.startsWith(service.origin));
  try {
    assert.equal(await app.eval('return location.origin'), service.origin);
    // Platform queries are refused; every command answers its refusal word.
    assert.equal((await call('window.__QOR_DESKTOP__.appVersion()')).ok, false);
    assert.equal((await call(`window.__QOR_DESKTOP__.listen('studio-update-progress', () => {})`)).ok, false);
    const words: Array<[string, unknown, string]> = [
      ['desktop_studio_open', { code: 'ABCDE12345' }, 'desktop_studio_unavailable'],
      ['desktop_qor_open', { code: 'ABCDE12345' }, 'desktop_qor_unavailable'],
      ['desktop_signup_open', {}, 'desktop_qor_unavailable'],
      ['desktop_factory_cabinet_open', { organization: 7 }, 'desktop_qor_unavailable'],
      ['remembered_session_read', {}, 'store'],
      ['remembered_session_write', { material: '{"username":"x"}' }, 'store'],
      ['remembered_session_clear', {}, 'store'],
      ['desktop_update_check', {}, 'update_unavailable'],
      ['desktop_update_cancel', {}, 'update_unavailable'],
    ];
    for (const [command, args, word] of words) {
      assert.deepEqual(await invoke(command, args), { ok: false, error: word }, command);
    }
    // The same through the raw channel, without the bridge's help.
    const raw = await app.eval<string>(
      `return await window.webkit.messageHandlers.qor.postMessage(
         JSON.stringify({ kind: 'invoke', command: 'remembered_session_read', args: {} }))`,
    );
    assert.deepEqual(JSON.parse(raw), { ok: false, error: 'store' });
    assert.deepEqual(app.events.filter((e) => e.event === 'open'), []);
  } finally {
    await app.navigateAndWait('qor://localhost/', isAppPage);
  }
});

test('the CAD worker script is served only for a plain GET of its exact address', { skip }, async () => {
  const result = await app.eval<Record<string, unknown>>(`
    const path = '/cad-preview/occt-0.0.23/worker.js';
    const read = async (url, init) => {
      const r = await fetch(url, init);
      return { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
               body: init && init.method === 'HEAD' ? '' : await r.text() };
    };
    const plain = await read(path);
    // The worker loads the kernel's loader first; a fixture bundle without it cannot start the worker.
    const loader = await fetch('/cad-preview/occt-0.0.23/occt-import-js.js');
    const hasLoader = (loader.headers.get('content-type') || '').includes('javascript');
    const started = !hasLoader ? 'no loader' : await new Promise((resolve) => {
      const w = new Worker(path);
      w.onerror = () => resolve(false);
      setTimeout(() => { w.terminate(); resolve(true); }, 1000);
    });
    return {
      plain: { status: plain.status, type: plain.type, firstLine: plain.body.split('\\n')[0],
               csp: plain.csp && plain.csp.split('; ')[0] },
      started,
      query: await read(path + '?v=1'),
      head: (await read(path, { method: 'HEAD' })).status,
      post: (await read(path, { method: 'POST', body: 'x' })).status,
    };`);
  assert.deepEqual(result.plain, {
    status: 200,
    type: 'text/javascript',
    firstLine: '/* Fixed code only. The parent supplies bytes, never URLs, tokens or callbacks. */',
    csp: "default-src 'none'",
  });
  assert.notEqual(result.started, false);
  assert.deepEqual(result.query, {
    status: 404,
    type: (result.query as { type: string }).type,
    csp: "default-src 'none'; script-src 'none'; connect-src 'none'",
    body: 'Worker unavailable',
  });
  assert.equal(result.head, 404);
  assert.equal(result.post, 404);
});
