import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeService } from '../../testing/fakeService';
import { sendJson, startServer, type TestServer } from '../../testing/httpServer';
import { api, clearTokens, getAccessToken, getRefreshToken, setTokens } from '../api/client';
import { setSettingsForTests } from '../config';
import { SESSION_ENDED } from '../events';
import { DEVICE_KEY, ORG_KEY, SessionController, SESSION_TEXT } from './controller';
import { RememberedStore } from './rememberedStore';

function windowsShell() {
  const shell = { stored: null as string | null };
  window.__QOR_DESKTOP__ = {
    windowsCommandSet: true,
    appVersion: async () => ({ name: 'QOR Studio', version: '1', identifier: 'x' }),
    listen: async () => () => undefined,
    invoke: async (command: string, args?: object) => {
      if (command === 'remembered_session_read') return shell.stored;
      if (command === 'remembered_session_write') shell.stored = (args as { material: string }).material;
      if (command === 'remembered_session_clear') shell.stored = null;
      return null;
    },
  };
  return shell;
}

let server: TestServer;
let service: FakeService;

beforeAll(async () => {
  server = await startServer((_req, res) => sendJson(res, 500, {}));
});
afterAll(async () => {
  setSettingsForTests(null);
  await server.close();
});
beforeEach(() => {
  service = new FakeService();
  server.setHandler(service.handle);
  server.requests.length = 0;
  window.history.replaceState(null, '', '/login');
});
afterEach(() => {
  clearTokens();
  delete window.__QOR_DESKTOP__;
  window.localStorage.clear();
  window.sessionStorage.clear();
  setSettingsForTests(null);
});

describe('plain browser', () => {
  beforeEach(() => setSettingsForTests({ serviceOrigin: server.origin }));

  it('signs in, publishes the profile and picks the first organisation', async () => {
    const session = new SessionController(new RememberedStore());
    await session.start();
    expect(session.snapshot().loading).toBe(false);
    await session.login('  master ', 'secret-pass', { remember: false, auto: false });
    const state = session.snapshot();
    expect(state.me?.username).toBe('master');
    expect(state.orgId).toBe(3);
    expect(window.localStorage.getItem(ORG_KEY)).toBe('3');
    expect(window.localStorage.getItem('qor_refresh')).toBe(getRefreshToken());
    expect(JSON.parse(server.requests[0]!.body)).toEqual({ username: 'master', password: 'secret-pass' });
    session.stop();
  });

  it('keeps a stored organisation the user belongs to after a reload', async () => {
    window.localStorage.setItem(ORG_KEY, '9');
    setTokens(...(Object.values(service.issue()) as [string, string]));
    const session = new SessionController(new RememberedStore());
    await session.start();
    expect(session.snapshot().orgId).toBe(9);
    session.stop();
  });

  it('shows the service text for a wrong password and keeps no tokens', async () => {
    const session = new SessionController(new RememberedStore());
    await expect(session.login('master', 'nope', { remember: false, auto: false })).rejects.toThrow('Неверный логин или пароль.');
    expect(getAccessToken()).toBeNull();
    expect(session.snapshot().me).toBeNull();
  });

  it('shows the forced change for a temporary password without renewing on 401', async () => {
    service.mustChange = true;
    const session = new SessionController(new RememberedStore());
    await session.login('master', 'secret-pass', { remember: false, auto: false });
    expect(session.snapshot()).toMatchObject({ me: null, passwordChangeRequired: true, orgId: null });

    // With the claim in the token, a 401 from the status check is not answered by a renewal.
    service.accessTokens.clear();
    server.requests.length = 0;
    await expect(session.loadProfile()).rejects.toMatchObject({ status: 401 });
    expect(server.requests.map((r) => r.path)).toEqual(['/api/auth/password-status/']);
  });

  it('signs out: tells the service, forgets the tokens and names the device', async () => {
    const session = new SessionController(new RememberedStore());
    await session.login('master', 'secret-pass', { remember: false, auto: false });
    const refresh = getRefreshToken();
    expect(await session.logout()).toBe(true);
    expect(session.snapshot()).toMatchObject({ me: null, orgId: null });
    expect(getAccessToken()).toBeNull();
    expect(window.localStorage.getItem(ORG_KEY)).toBeNull();
    const device = window.localStorage.getItem(DEVICE_KEY);
    expect(device).toMatch(/^[0-9a-f-]{36}$/);
    const deactivate = server.requests.find((r) => r.path === '/api/notification-endpoints/deactivate-device/');
    expect(JSON.parse(deactivate!.body)).toEqual({ device_id: device });
    const logout = server.requests.find((r) => r.path === '/api/auth/logout/');
    expect(JSON.parse(logout!.body)).toEqual({ refresh });
    expect(logout!.headers.authorization).toBeUndefined();
  });

  it('says why when the profile check fails at start, and clears that notice on sign-out', async () => {
    setTokens(...(Object.values(service.issue()) as [string, string]));
    server.setHandler((req, res) => (req.path === '/api/me/' ? sendJson(res, 503, {}) : service.handle(req, res)));
    const session = new SessionController(new RememberedStore());
    await session.start();
    expect(session.snapshot()).toMatchObject({ me: null, loading: false, sessionNotice: SESSION_TEXT.profileRefreshFailed });
    expect(getAccessToken()).not.toBeNull();
    await session.logout();
    expect(session.snapshot().sessionNotice).toBe('');
    session.stop();
  });

  it('drops the profile when the session ends elsewhere', async () => {
    const session = new SessionController(new RememberedStore());
    await session.start();
    await session.login('master', 'secret-pass', { remember: false, auto: false });
    window.dispatchEvent(new Event(SESSION_ENDED));
    expect(session.snapshot()).toMatchObject({ me: null, orgId: null, loading: false });
    session.stop();
  });
});

describe('desktop program', () => {
  beforeEach(() => setSettingsForTests({ serviceOrigin: server.origin, localQa: true }));

  it('remembers the sign-in, signs in by itself at the next start and follows rotations', async () => {
    const shell = windowsShell();
    // An older version left tokens in web storage: they go at start.
    window.localStorage.setItem('qor_access', 'legacy');
    const first = new SessionController(new RememberedStore());
    await first.start();
    expect(window.localStorage.getItem('qor_access')).toBeNull();
    await first.login('master', 'secret-pass', { remember: true, auto: true });
    expect(JSON.parse(shell.stored!)).toEqual({ username: 'master', refresh: getRefreshToken(), auto: true });
    expect(first.snapshot()).toMatchObject({ rememberedUsername: 'master', rememberedAuto: true });
    expect(window.localStorage.getItem('qor_access')).toBeNull();
    expect(window.localStorage.getItem('qor_refresh')).toBeNull();
    first.stop();

    // Next start: the page has no tokens, the remembered session brings them back.
    clearTokens();
    const remembered = JSON.parse(shell.stored!).refresh as string;
    const second = new SessionController(new RememberedStore());
    await second.start();
    expect(second.snapshot().me?.username).toBe('master');
    expect(getRefreshToken()).not.toBe(remembered);
    expect(JSON.parse(shell.stored!).refresh).toBe(getRefreshToken());

    // A renewal on 401 that rotates the refresh token rewrites the material.
    service.accessTokens.clear();
    await api('/api/me/');
    await vi.waitFor(() => expect(JSON.parse(shell.stored!).refresh).toBe(getRefreshToken()));
    // No token ever reaches web storage in the installed client.
    const stored = [window.localStorage, window.sessionStorage].flatMap((store) =>
      Array.from({ length: store.length }, (_, i) => store.getItem(store.key(i)!)),
    );
    expect(stored.some((value) => value === getAccessToken() || value === getRefreshToken() || value === remembered)).toBe(false);
    second.stop();
  });

  it('forgets a remembered session the service no longer accepts', async () => {
    const shell = windowsShell();
    shell.stored = JSON.stringify({ username: 'master', refresh: 'refresh-unknown', auto: true });
    const session = new SessionController(new RememberedStore());
    await session.start();
    expect(session.snapshot()).toMatchObject({ me: null, loading: false, sessionNotice: SESSION_TEXT.rememberedExpired, rememberedUsername: null });
    expect(shell.stored).toBeNull();
    session.stop();
  });

  it('offers the remembered user without signing in when auto is off', async () => {
    const shell = windowsShell();
    shell.stored = JSON.stringify({ username: 'master', refresh: 'refresh-x', auto: false });
    const session = new SessionController(new RememberedStore());
    await session.start();
    expect(session.snapshot()).toMatchObject({ me: null, loading: false, rememberedUsername: 'master', rememberedAuto: false });
    expect(server.requests).toHaveLength(0);
    session.stop();
  });

  it('adopts hand-off tokens with the confirmed organisation and refuses a stale attempt', async () => {
    windowsShell();
    const session = new SessionController(new RememberedStore());
    await session.start();
    const tokens = service.issue();
    const generation = (await import('../api/client')).sessionGeneration();
    expect(await session.adoptDesktopQorSession(tokens.access, tokens.refresh, generation + 1, { remember: false, auto: false }, () => true, 9)).toBe(false);
    expect(await session.adoptDesktopQorSession(tokens.access, tokens.refresh, generation, { remember: false, auto: false }, () => true, 9)).toBe(true);
    expect(session.snapshot()).toMatchObject({ orgId: 9 });
    expect(session.snapshot().me?.id).toBe(5);
    session.stop();
  });

  it('refuses to sign in when the confirmed organisation is not among the memberships', async () => {
    windowsShell();
    const session = new SessionController(new RememberedStore());
    await session.start();
    const tokens = service.issue();
    const generation = (await import('../api/client')).sessionGeneration();
    expect(await session.adoptDesktopQorSession(tokens.access, tokens.refresh, generation, { remember: false, auto: false }, () => true, 44)).toBe(false);
    expect(session.snapshot()).toMatchObject({ me: null, sessionNotice: SESSION_TEXT.adoptProfileFailed });
    session.cancelPendingSignIn(true);
    expect(getAccessToken()).toBeNull();
    session.stop();
  });
});
