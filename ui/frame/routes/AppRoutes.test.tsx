import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { MemoryRouter, useLocation } from 'react-router';
import { FakeService } from '../../testing/fakeService';
import { startServer, sendJson, type TestServer } from '../../testing/httpServer';
import { clearTokens } from '../api/client';
import { setSettingsForTests } from '../config';
import { SessionController } from '../session/controller';
import { RememberedStore } from '../session/rememberedStore';
import { SessionProvider } from '../session/SessionProvider';
import { AppRoutes } from './AppRoutes';

let server: TestServer;
let service: FakeService;

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname}</output>;
}

async function open(path: string) {
  const controller = new SessionController(new RememberedStore());
  render(
    <MemoryRouter initialEntries={[path]}>
      <SessionProvider controller={controller}>
        <AppRoutes />
        <Where />
      </SessionProvider>
    </MemoryRouter>,
  );
  await waitFor(() => expect(controller.snapshot().loading).toBe(false));
  return controller;
}

const where = () => screen.getByTestId('where').textContent;

async function signIn(password = 'secret-pass') {
  fireEvent.change(screen.getByLabelText('Логин'), { target: { value: 'master' } });
  fireEvent.change(screen.getByLabelText('Пароль'), { target: { value: password } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Войти' })));
}

beforeAll(async () => {
  server = await startServer((_req, res) => sendJson(res, 500, {}));
});
afterAll(async () => {
  await server.close();
});
beforeEach(() => {
  service = new FakeService();
  server.setHandler(service.handle);
  setSettingsForTests({ serviceOrigin: server.origin });
});
afterEach(() => {
  cleanup();
  clearTokens();
  window.localStorage.clear();
  setSettingsForTests(null);
});

describe('routes', () => {
  it.each(['/planning', '/index.html', '/security'])('sends a signed-out visitor of %s to the sign-in screen', async (path) => {
    await open(path);
    await waitFor(() => expect(where()).toBe('/login'));
    expect(screen.getByRole('heading', { name: 'QOR Studio' })).toBeTruthy();
  });

  it('lands a signed-in user on the home page of the organisation, inside the main layout', async () => {
    await open('/login');
    await signIn();
    await waitFor(() => expect(where()).toBe('/floor'));
    expect(await screen.findByRole('button', { name: 'Включить светлую тему' })).toBeTruthy();
    expect(screen.getByRole('button', { name: /Мастер участка/ })).toBeTruthy();
  });

  it('shows the wrong-password text on the sign-in screen', async () => {
    await open('/login');
    await signIn('wrong');
    expect(await screen.findByText('Неверный логин или пароль.')).toBeTruthy();
    expect(where()).toBe('/login');
  });

  it('keeps a user with a temporary password on the password change', async () => {
    service.mustChange = true;
    await open('/login');
    await signIn();
    await waitFor(() => expect(where()).toBe('/change-password'));
    expect(await screen.findByRole('heading', { name: 'Смените временный пароль' })).toBeTruthy();
    expect(screen.getByLabelText('Временный пароль')).toBeTruthy();
  });
});
