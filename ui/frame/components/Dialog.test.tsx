import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './Dialog';

afterEach(cleanup);

describe('dialog', () => {
  it('keeps focus inside and closes on Escape only when nothing is pending', () => {
    const onCancel = vi.fn();
    const props = { title: 'Подтверждение', question: 'Продолжить?', confirmText: 'Да', onConfirm: vi.fn(), onCancel };
    const { rerender } = render(<ConfirmDialog {...props} />);
    const cancel = screen.getByRole('button', { name: 'Отмена' });
    const confirm = screen.getByRole('button', { name: 'Да' });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(document, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(confirm);
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(document.activeElement).toBe(cancel);

    rerender(<ConfirmDialog {...props} pending />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onCancel).not.toHaveBeenCalled();
    rerender(<ConfirmDialog {...props} />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
