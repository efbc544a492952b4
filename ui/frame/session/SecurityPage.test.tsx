import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { MemoryRouter } from 'react-router';
import { FakeService } from '../../testing/fakeService';
import { sendJson, startServer, type TestServer } from '../../testing/httpServer';
import { clearTokens, getAccessToken } from '../api/client';
import { setSettingsForTests } from '../config';
import { SessionController } from './controller';
import { RememberedStore } from './rememberedStore';
import { SecurityPage } from './SecurityPage';
import { SessionProvider } from './SessionProvider';

let server: TestServer;

beforeAll(async () => {
  server = await startServer((_req, res) => sendJson(res, 500, {}));
  setSettingsForTests({ serviceOrigin: server.origin });
});
afterAll(async () => {
  setSettingsForTests(null);
  await server.close();
});
afterEach(() => {
  cleanup();
  clearTokens();
  window.localStorage.clear();
});

async function changeWith(answer: unknown) {
  const service = new FakeService();
  server.setHandler((req, res) =>
    req.path === '/api/me/change-password/' ? sendJson(res, 200, answer) : service.handle(req, res),
  );
  const controller = new SessionController(new RememberedStore());
  await controller.start();
  await controller.login('master', 'secret-pass', { remember: false, auto: false });
  render(
    <MemoryRouter initialEntries={['/security']}>
      <SessionProvider controller={controller}>
        <SecurityPage />
      </SessionProvider>
    </MemoryRouter>,
  );
  fireEvent.change(screen.getByLabelText('Текущий пароль'), { target: { value: 'secret-pass' } });
  fireEvent.change(screen.getByLabelText('Новый пароль'), { target: { value: 'new-secret-1' } });
  fireEvent.change(screen.getByLabelText('Повторите новый пароль'), { target: { value: 'new-secret-1' } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Изменить пароль' })));
}

describe('voluntary password change', () => {
  it.each([[{}], [{ changed: false }], [{ changed: 'true' }]])(
    'keeps the session and says the change is unconfirmed when the answer is %j',
    async (answer) => {
      await changeWith(answer);
      await screen.findByText('Сервер не подтвердил смену пароля.');
      expect(screen.queryByText(/Пароль изменён/)).toBeNull();
      expect(getAccessToken()).not.toBeNull();
    },
  );

  it('reports the change and signs out when the service confirms it', async () => {
    await changeWith({ changed: true });
    await screen.findByText('Пароль изменён. Все прежние токены больше не действуют; войдите заново.');
    expect(getAccessToken()).toBeNull();
  });
});
