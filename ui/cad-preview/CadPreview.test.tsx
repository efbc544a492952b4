import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clearTokens } from '../frame/api/client';
import { CadPreview } from './CadPreview';

afterEach(cleanup);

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

  it('refuses a "PDF" that does not begin with %PDF-', async () => {
    render(<CadPreview url="/media/sheet.pdf" format="pdf" loadBytes={async () => new TextEncoder().encode('<html>').buffer} />);
    expect(await screen.findByText('Предпросмотр недоступен. Скачайте оригинал; файл не изменён.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Скачать оригинал' }).getAttribute('href')).toBe('/media/sheet.pdf');
  });
});
