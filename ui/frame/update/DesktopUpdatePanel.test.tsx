import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { desktopBridge } from '../runtime';
import { DesktopUpdatePanel, UpdatePanel } from './DesktopUpdatePanel';
import { UpdateButton } from './UpdateButton';
import { UpdateMachine } from './updateMachine';

const MIB = 1024 * 1024;
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

/** A bridge that answers the check with `offer` and leaves the download running. */
function installBridge(offer: object | null) {
  let progress: ((payload: unknown) => void) | null = null;
  window.__QOR_DESKTOP__ = {
    windowsCommandSet: true,
    invoke: (command) =>
      command === 'desktop_update_check' ? Promise.resolve(offer) : command === 'desktop_update_download' ? new Promise(() => {}) : Promise.resolve(null),
    listen: async (_event, handler) => {
      progress = handler;
      return () => (progress = null);
    },
    appVersion: async () => ({ name: 'QOR STUDIO', version: '0.1.32', identifier: 'studio' }),
  };
  return { emit: (payload: unknown) => act(() => progress?.(payload)) };
}

async function shown(offer: object | null) {
  const bridge = installBridge(offer);
  const machine = new UpdateMachine({
    bridge: desktopBridge,
    now: () => 0,
    visible: () => true,
    confirm: async () => false,
    storeSettled: async () => undefined,
  });
  render(<UpdatePanel machine={machine} asking={null} />);
  act(() => machine.start());
  await flush();
  return { machine, bridge };
}

afterEach(() => {
  delete window.__QOR_DESKTOP__;
});

describe('update panel', () => {
  it('opens only when asked after a check that found nothing, shows the installed version, and closes', async () => {
    const { machine } = await shown(null);
    expect(screen.queryByRole('region')).toBeNull();
    act(() => machine.openPanel());
    const region = screen.getByRole('region', { name: 'Обновления приложения' });
    expect(region.textContent).toContain('Обновления QOR STUDIO · версия 0.1.32');
    expect(region.textContent).toContain('Новая версия не найдена. Установленная версия 0.1.32 актуальна по ответу сервера.');
    act(() => machine.close());
    expect(screen.queryByRole('region')).toBeNull();
  });

  it('counts whole MiB received against the size rounded up, and locks "Закрыть" while downloading', async () => {
    const { machine, bridge } = await shown({ generation: 3, version: '0.2.0', bytes: 5 * MIB + 1 });
    expect(screen.getByRole('region').textContent).toContain(
      'Доступна версия 0.2.0. Пакет обновляет приложение без повторной загрузки WebView2.',
    );
    act(() => void machine.download());
    await flush();
    bridge.emit({ generation: 3, received: 2 * MIB - 1 });
    expect(screen.getByRole('region').textContent).toContain('Скачано 1 из 6 МБ…');
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Закрыть' }).disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Отменить загрузку' }).disabled).toBe(false);
  });

  it('renders nothing, nor its button, outside the Windows desktop', () => {
    const { container } = render(
      <>
        <DesktopUpdatePanel />
        <UpdateButton />
      </>,
    );
    expect(container.innerHTML).toBe('');
  });
});
