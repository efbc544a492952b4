import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clearTokens } from '../frame/api/client';
import { CadPreview } from './CadPreview';
import { binaryStl } from './testing/fixtures';

// The 3D view needs WebGL; a stand-in view records its disposal, and a test may run code while it is built.
const scene = vi.hoisted(() => ({ during: () => {}, disposed: 0 }));
vi.mock('./scene', () => ({
  showScene: async () => {
    scene.during();
    return { size: [1, 1, 1], resetView() {}, dispose: () => void scene.disposed++ };
  },
}));

const { createObjectURL, revokeObjectURL } = URL;
afterEach(() => {
  cleanup();
  Object.assign(URL, { createObjectURL, revokeObjectURL });
  vi.restoreAllMocks();
  scene.during = () => {};
  scene.disposed = 0;
});

describe('preview component', () => {
  it('offers only the original for a format without preview, through the screen action when given', () => {
    const download = vi.fn();
    render(<CadPreview url="/media/plan.dwg" format="dwg" onDownload={download} />);
    expect(screen.getByText(/Этот формат сохранён как оригинал\./)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Скачать оригинал' }));
    expect(download).toHaveBeenCalledOnce();
    expect(screen.queryByText(/Предпросмотр — для файлов до 20 МБ/)).toBeNull();
  });

  it('leaves the screen alone when the session changes while the file loads', async () => {
    let deliver: (b: ArrayBuffer) => void = () => {};
    let seenSignal: AbortSignal | null = null;
    const loadBytes = (signal: AbortSignal) => {
      seenSignal = signal;
      return new Promise<ArrayBuffer>((resolve) => (deliver = resolve));
    };
    const outcome = vi.fn();
    render(<CadPreview url="/media/sheet.pdf" format="pdf" loadBytes={loadBytes} onOutcome={outcome} />);
    expect(screen.getByText('Загружаем защищённый документ…')).toBeTruthy();
    clearTokens(); // sign-out
    await vi.waitFor(() => expect(seenSignal!.aborted).toBe(true));
    await act(async () => deliver(new TextEncoder().encode('%PDF-1.4').buffer));
    expect(screen.getByText('Загружаем защищённый документ…')).toBeTruthy();
    expect(outcome).not.toHaveBeenCalled();
  });

  it.each([
    ['a document whose bytes arrive before the change is noticed', 'sheet.pdf', () => Uint8Array.from('%PDF-1.4', (c) => c.charCodeAt(0)).buffer, 'Загружаем защищённый документ…'],
    ['a model whose view is built while the session changes', 'part.stl', () => binaryStl(1).buffer as ArrayBuffer, 'Подготавливаем модель…'],
  ])('shows nothing of %s after a sign-out', async (_, file, bytes, loadingText) => {
    // Object URLs exist in browsers only; these stand-ins show whether one was made and kept.
    const made: string[] = [];
    const revoked: string[] = [];
    URL.createObjectURL = (() => (made.push(`blob:${made.length}`), made[made.length - 1])) as typeof URL.createObjectURL;
    URL.revokeObjectURL = (u: string) => void revoked.push(u);
    let deliver: () => void = () => {};
    const loadBytes = () => new Promise<ArrayBuffer>((resolve) => (deliver = () => {
      if (file.endsWith('.pdf')) clearTokens(); // signed out in the instant the bytes come in
      resolve(bytes());
    }));
    scene.during = () => clearTokens();
    const outcome = vi.fn();
    render(<CadPreview url={`/media/${file}`} format={file} loadBytes={loadBytes} onOutcome={outcome} />);
    await act(async () => deliver());
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(screen.getByText(loadingText, { exact: false })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Общий вид' })).toBeNull();
    expect(document.querySelector('iframe')).toBeNull();
    expect(revoked).toEqual(made);
    expect(scene.disposed).toBe(file.endsWith('.stl') ? 1 : 0);
    expect(outcome).not.toHaveBeenCalled();
  });

  it('refuses a "PDF" that does not begin with %PDF-', async () => {
    render(<CadPreview url="/media/sheet.pdf" format="pdf" loadBytes={async () => new TextEncoder().encode('<html>').buffer} />);
    expect(await screen.findByText('Предпросмотр недоступен. Скачайте оригинал; файл не изменён.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Скачать оригинал' }).getAttribute('href')).toBe('/media/sheet.pdf');
  });
});
