import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { sendJson, startServer, type TestServer } from '../../testing/httpServer';
import { setSettingsForTests } from '../config';
import { DATA_CHANGED, MUTATION_START, SESSION_ENDED, type MutationDetail } from '../events';
import { api, ApiError, clearTokens, getAccessToken, getRefreshToken, RENEWAL_LOCK, sessionGeneration, setTokens, TransportError } from './client';
import { apiList } from './list';

let server: TestServer;

beforeAll(async () => {
  server = await startServer((_req, res) => sendJson(res, 404, {}));
  setSettingsForTests({ serviceOrigin: server.origin });
});

afterAll(async () => {
  setSettingsForTests(null);
  await server.close();
});

beforeEach(() => {
  server.requests.length = 0;
  window.history.replaceState(null, '', '/login');
  clearTokens();
  setTokens('old-access', 'refresh-1');
});

afterEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
});

const refreshCalls = () => server.requests.filter((r) => r.path === '/api/auth/refresh/');

describe('renewal on 401', () => {
  it('shares one renewal between two parallel 401s and retries both with the new token', async () => {
    // Both first attempts are answered 401 together, and the renewal is answered well after
    // that, so both requests are waiting for the same renewal.
    let arrived = 0;
    let releaseBoth: () => void = () => undefined;
    const bothArrived = new Promise<void>((resolve) => (releaseBoth = resolve));
    server.setHandler(async (req, res) => {
      if (req.path === '/api/auth/refresh/') {
        await new Promise((resolve) => setTimeout(resolve, 300));
        return sendJson(res, 200, { access: 'new-access', refresh: 'refresh-2' });
      }
      if (req.headers.authorization !== 'Bearer new-access') {
        arrived += 1;
        if (arrived === 2) releaseBoth();
        await bothArrived;
        return sendJson(res, 401, { detail: 'expired' });
      }
      sendJson(res, 200, { path: req.path });
    });
    const generation = sessionGeneration();
    const [a, b] = await Promise.all([api('/api/a/'), api('/api/b/')]);
    expect(a).toEqual({ path: '/api/a/' });
    expect(b).toEqual({ path: '/api/b/' });
    expect(refreshCalls()).toHaveLength(1);
    expect(JSON.parse(refreshCalls()[0]!.body)).toEqual({ refresh: 'refresh-1' });
    expect(getAccessToken()).toBe('new-access');
    expect(getRefreshToken()).toBe('refresh-2');
    expect(window.localStorage.getItem('qor_refresh')).toBe('refresh-2');
    // A renewal keeps the session generation, so work in flight carries on.
    expect(sessionGeneration()).toBe(generation);
  });

  it('does not renew a second time when the retry also gets 401', async () => {
    server.setHandler((req, res) => {
      if (req.path === '/api/auth/refresh/') return sendJson(res, 200, { access: 'new-access' });
      sendJson(res, 401, { detail: 'Нет прав на этот раздел' });
    });
    const error = await api('/api/a/').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 401, message: 'Нет прав на этот раздел' });
    expect(refreshCalls()).toHaveLength(1);
    expect(server.requests.filter((r) => r.path === '/api/a/')).toHaveLength(2);
  });

  it('ends the session when the refresh token is refused', async () => {
    server.setHandler((req, res) => sendJson(res, req.path === '/api/auth/refresh/' ? 401 : 401, { detail: 'x' }));
    let ended = 0;
    const listener = () => (ended += 1);
    window.addEventListener(SESSION_ENDED, listener);
    const error = await api('/api/a/').catch((e: unknown) => e);
    window.removeEventListener(SESSION_ENDED, listener);
    expect((error as Error).message).toBe('Сессия истекла. Войдите снова.');
    expect(ended).toBe(1);
    expect(getAccessToken()).toBeNull();
    expect(window.localStorage.getItem('qor_refresh')).toBeNull();
  });

  it('keeps the tokens when the renewal fails for another reason', async () => {
    server.setHandler((req, res) =>
      req.path === '/api/auth/refresh/'
        ? sendJson(res, 403, { code: 'password_change_required' })
        : sendJson(res, 401, {}),
    );
    const error = await api('/api/a/').catch((e: unknown) => e);
    expect(error).toMatchObject({ status: 403, errorCode: 'password_change_required', message: 'Смените временный пароль после входа по паролю.' });
    expect(getRefreshToken()).toBe('refresh-1');
  });

  it('drops an answer that arrives after the session changed', async () => {
    server.setHandler(async (_req, res) => {
      await new Promise((resolve) => setTimeout(resolve, 30));
      sendJson(res, 200, { ok: true });
    });
    const pending = api('/api/a/').catch((e: unknown) => e);
    setTokens('other-access', 'other-refresh');
    expect(((await pending) as Error).message).toBe('Сессия изменилась. Повторите действие после входа.');
  });
});

describe('renewal beside other tabs of the browser', () => {
  // Another tab of the same browser: it shares local storage and the named locks.
  const otherTabStores = (access: string, refresh: string) => {
    window.localStorage.setItem('qor_access', access);
    window.localStorage.setItem('qor_refresh', refresh);
  };
  const answerOnlyToken = (token: string) =>
    server.setHandler((req, res) =>
      req.headers.authorization === `Bearer ${token}` ? sendJson(res, 200, { path: req.path }) : sendJson(res, 401, { detail: 'expired' }),
    );

  it.each([
    ['before the refusal', 0],
    ['only after the refusal', 100],
  ])('takes the newer tokens another tab stored when its own refresh token is refused (arriving %s)', async (_when, lagMs) => {
    server.setHandler((req, res) => {
      if (req.path === '/api/auth/refresh/') {
        // The other tab's write reaches this tab's storage when it does, with a storage event.
        const arrive = () => {
          otherTabStores('tab-2-access', 'refresh-tab-2');
          window.dispatchEvent(new StorageEvent('storage', { key: 'qor_refresh' }));
        };
        if (lagMs === 0) arrive();
        else setTimeout(arrive, lagMs);
        return sendJson(res, 401, { detail: 'Refresh-токен недействителен или истёк.' });
      }
      sendJson(res, req.headers.authorization === 'Bearer tab-2-access' ? 200 : 401, { path: req.path });
    });
    let ended = 0;
    const listener = () => (ended += 1);
    window.addEventListener(SESSION_ENDED, listener);
    try {
      expect(await api('/api/a/')).toEqual({ path: '/api/a/' });
    } finally {
      window.removeEventListener(SESSION_ENDED, listener);
    }
    expect(ended).toBe(0);
    expect([getAccessToken(), getRefreshToken()]).toEqual(['tab-2-access', 'refresh-tab-2']);
  });

  it('waits while another tab renews under the shared lock, then uses its tokens without a call of its own', async () => {
    // Exclusive locks shared by the "tabs" of this test.
    const chains = new Map<string, Promise<unknown>>();
    const held = new Set<string>();
    let queued = 0;
    const locks = {
      request: (name: string, options: { ifAvailable?: boolean }, work: (lock: object | null) => Promise<unknown>) => {
        if (options.ifAvailable && held.has(name)) return Promise.resolve().then(() => work(null));
        queued += 1;
        const run = (chains.get(name) ?? Promise.resolve()).then(async () => {
          held.add(name);
          try {
            return await work({ name });
          } finally {
            held.delete(name);
          }
        });
        chains.set(name, run.catch(() => undefined));
        return run;
      },
    };
    Object.defineProperty(navigator, 'locks', { value: locks, configurable: true });
    try {
      let release: () => void = () => undefined;
      const otherTab = locks.request(RENEWAL_LOCK, {}, () => new Promise<void>((resolve) => (release = resolve)));
      answerOnlyToken('tab-2-access');
      const pending = api('/api/a/');
      // This tab got its 401 and now waits in line behind the other tab.
      await vi.waitFor(() => expect(queued).toBe(2));
      expect(refreshCalls()).toHaveLength(0);
      otherTabStores('tab-2-access', 'refresh-tab-2');
      release();
      await otherTab;
      expect(await pending).toEqual({ path: '/api/a/' });
      expect(refreshCalls()).toHaveLength(0);
      expect(getRefreshToken()).toBe('refresh-tab-2');
    } finally {
      Reflect.deleteProperty(navigator, 'locks');
    }
  });

  it('retries with the token renewed meanwhile when its request was refused with an older one', async () => {
    server.setHandler(async (req, res) => {
      if (req.headers.authorization === 'Bearer tab-2-access') return sendJson(res, 200, { path: req.path });
      otherTabStores('tab-2-access', 'refresh-tab-2');
      sendJson(res, 401, { detail: 'expired' });
    });
    expect(await api('/api/a/')).toEqual({ path: '/api/a/' });
    expect(refreshCalls()).toHaveLength(0);
  });
});

describe('requests', () => {
  it('sends the bearer token, JSON content type and the change events with the organisation', async () => {
    server.setHandler((_req, res) => sendJson(res, 201, { id: 7 }));
    const seen: [string, MutationDetail][] = [];
    const record = (event: Event) => seen.push([event.type, (event as CustomEvent<MutationDetail>).detail]);
    window.addEventListener(MUTATION_START, record);
    window.addEventListener(DATA_CHANGED, record);
    const answer = await api('/api/orders/?organization=12', { method: 'post', body: JSON.stringify({ organization: 99 }) });
    window.removeEventListener(MUTATION_START, record);
    window.removeEventListener(DATA_CHANGED, record);
    expect(answer).toEqual({ id: 7 });
    const sent = server.requests[0]!;
    expect(sent.headers.authorization).toBe('Bearer old-access');
    expect(sent.headers['content-type']).toBe('application/json');
    expect(seen.map(([type]) => type)).toEqual([MUTATION_START, DATA_CHANGED]);
    expect(seen[0]![1]).toEqual(seen[1]![1]);
    expect(seen[0]![1]).toMatchObject({ path: '/api/orders/?organization=12', method: 'POST', organizationId: 12 });
  });

  it.each([
    ['GET', undefined, 'Не удалось получить данные. Проверьте соединение и повторите загрузку.'],
    ['POST', '{}', 'Сервер не подтвердил результат отправки. Проверьте состояние операции перед повтором.'],
  ])('turns a lost connection on %s into a TransportError', async (method, body, text) => {
    server.setHandler((_req, res) => {
      res.socket?.destroy();
    });
    const error = await api('/api/a/', { method, body }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TransportError);
    expect(error).toBeInstanceOf(TypeError);
    expect((error as Error).message).toBe(text);
  });

  it.each([
    ['empty body', 200, '', undefined],
    ['204', 204, '', undefined],
    ['JSON by its first character', 200, '[1,2]', [1, 2]],
  ])('answers a %s', async (_name, status, body, expected) => {
    server.setHandler((_req, res) => {
      res.writeHead(status, { 'Content-Type': 'text/plain' });
      res.end(body);
    });
    expect(await api('/api/a/')).toEqual(expected);
  });

  it('refuses a JSON answer cut short and an unexpected status', async () => {
    server.setHandler((_req, res) => sendJson(res, 200, '{"results": [1, 2'));
    await expect(api('/api/a/')).rejects.toThrow('Сервер вернул неполный ответ. Обновите страницу.');
    server.setHandler((_req, res) => sendJson(res, 200, {}));
    await expect(api('/api/a/', { method: 'POST', body: '{}', expectedStatus: 201 })).rejects.toThrow(
      'Сервер не подтвердил ожидаемый ответ. Проверьте состояние операции перед повтором.',
    );
  });
});

describe('list helper', () => {
  function pagedServer(pages: number) {
    server.setHandler((req, res) => {
      const page = Number(new URL(req.path, 'http://x').searchParams.get('page') ?? '1');
      sendJson(res, 200, { results: [`item-${page}`], next: page < pages ? `next-${page + 1}` : null });
    });
  }

  it('returns a plain array without a second request', async () => {
    server.setHandler((_req, res) => sendJson(res, 200, [{ id: 1 }, { id: 2 }]));
    expect(await apiList('/api/items/')).toEqual([{ id: 1 }, { id: 2 }]);
    expect(server.requests).toHaveLength(1);
  });

  it('walks three pages', async () => {
    pagedServer(3);
    expect(await apiList('/api/items/?organization=4')).toEqual(['item-1', 'item-2', 'item-3']);
    expect(server.requests.map((r) => r.path)).toEqual([
      '/api/items/?organization=4',
      '/api/items/?organization=4&page=2',
      '/api/items/?organization=4&page=3',
    ]);
  });

  it('refuses a list of 201 pages instead of returning part of it', async () => {
    pagedServer(201);
    await expect(apiList('/api/items/')).rejects.toThrow('Список слишком большой. Уточните фильтр, данные не обрезаны молча.');
    expect(server.requests).toHaveLength(200);
  });

  it.each([
    ['/items/', 'Некорректный путь списка.'],
    ['/api/items/?page=2', 'Некорректный путь списка.'],
  ])('refuses the path %s', async (path, text) => {
    await expect(apiList(path)).rejects.toThrow(text);
    expect(server.requests).toHaveLength(0);
  });

  it('refuses an answer of unknown shape', async () => {
    server.setHandler((_req, res) => sendJson(res, 200, { items: [] }));
    await expect(apiList('/api/items/')).rejects.toThrow('Список получен в неизвестном формате.');
  });
});
