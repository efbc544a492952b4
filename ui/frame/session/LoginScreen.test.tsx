import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { MemoryRouter } from 'react-router';
import { sendJson, startServer, type TestServer } from '../../testing/httpServer';
import { clearTokens } from '../api/client';
import { setSettingsForTests } from '../config';
import { SessionController } from './controller';
import { LoginScreen } from './LoginScreen';
import { RememberedStore } from './rememberedStore';
import { SessionProvider } from './SessionProvider';

let server: TestServer;
const opened: unknown[] = [];

function desktop(stored: string | null) {
  window.__QOR_DESKTOP__ = {
    windowsCommandSet: true,
    appVersion: async () => ({ name: 'QOR Studio', version: '1', identifier: 'x' }),
    listen: async () => () => undefined,
    invoke: async (command: string, args?: object) => {
      if (command === 'remembered_session_read') return stored;
      if (command === 'desktop_studio_open') opened.push(args);
      return null;
    },
  };
}

async function renderLogin() {
  const controller = new SessionController(new RememberedStore());
  render(
    <MemoryRouter initialEntries={['/login']}>
      <SessionProvider controller={controller}>
        <LoginScreen />
      </SessionProvider>
    </MemoryRouter>,
  );
  await waitFor(() => expect(controller.snapshot().loading).toBe(false));
  return controller;
}

beforeAll(async () => {
  server = await startServer((req, res) => {
    if (req.path === '/api/auth/studio/desktop/start/') return sendJson(res, 201, { code: 'AB12CD34EF', expires_in: 300, interval: 3 });
    if (req.path === '/api/auth/refresh/') return sendJson(res, 401, { detail: 'Refresh-токен недействителен или истёк.' });
    sendJson(res, 200, {});
  });
});
afterAll(async () => {
  await server.close();
});
afterEach(() => {
  cleanup();
  clearTokens();
  delete window.__QOR_DESKTOP__;
  setSettingsForTests(null);
  opened.length = 0;
  server.requests.length = 0;
});

describe('sign-in screen', () => {
  it('shows only the password way in a plain browser', async () => {
    await renderLogin();
    expect(screen.getByRole('heading', { name: 'QOR Studio' })).toBeTruthy();
    expect(screen.getByLabelText('Логин')).toBeTruthy();
    expect(screen.getByLabelText('Пароль')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Войти' })).toBeTruthy();
    expect(screen.queryByLabelText('Запомнить меня')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Войти через сайт' })).toBeNull();
    expect(screen.getByText('Учётную запись и доступ предоставляет администратор предприятия.')).toBeTruthy();
  });

  it('starts from the remembered session on the Windows desktop and ties the two boxes together', async () => {
    desktop(JSON.stringify({ username: 'master', refresh: 'r', auto: false }));
    await renderLogin();
    expect((screen.getByLabelText('Логин') as HTMLInputElement).value).toBe('master');
    expect(screen.getByRole('button', { name: 'Продолжить как master' })).toBeTruthy();
    const remember = screen.getByLabelText('Запомнить меня') as HTMLInputElement;
    const auto = screen.getByLabelText('Входить автоматически на этом устройстве') as HTMLInputElement;
    expect([remember.checked, auto.checked]).toEqual([true, false]);
    fireEvent.click(auto);
    expect(auto.checked).toBe(true);
    fireEvent.click(remember);
    expect(screen.queryByLabelText('Входить автоматически на этом устройстве')).toBeNull();
    fireEvent.click(remember);
    expect((screen.getByLabelText('Входить автоматически на этом устройстве') as HTMLInputElement).checked).toBe(false);
  });

  it('shows an expired remembered session once, as the notice', async () => {
    desktop(JSON.stringify({ username: 'master', refresh: 'expired', auto: false }));
    setSettingsForTests({ serviceOrigin: server.origin, localQa: true });
    await renderLogin();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Продолжить как master' })));
    await screen.findByText('Сохранённая сессия истекла. Войдите снова.');
    expect(screen.getAllByText('Сохранённая сессия истекла. Войдите снова.')).toHaveLength(1);
  });

  it('runs the browser hand-off up to the code and cancels it once', async () => {
    desktop(null);
    setSettingsForTests({ serviceOrigin: server.origin, localQa: true });
    await renderLogin();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Войти через сайт' })));
    await screen.findByText('Код входа: AB12CD34EF');
    expect(screen.getByText('Подтвердите вход на открывшемся сайте. Вводить код вручную не требуется.')).toBeTruthy();
    await waitFor(() => expect(opened).toEqual([{ code: 'AB12CD34EF' }]));
    for (const name of ['Войти', 'Обновления приложения']) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled, name).toBe(true);
    }
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Отменить вход через сайт' })));
    await screen.findByText('Вход через сайт отменён.');
    await waitFor(() => expect(server.requests.filter((r) => r.body.includes('"cancel"'))).toHaveLength(1));
    expect(JSON.parse(server.requests.at(-1)!.body)).toMatchObject({ code: 'AB12CD34EF', action: 'cancel' });
  });
});
