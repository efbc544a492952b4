import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readTheme, THEME_KEY } from './theme';
import { ThemeToggle } from './ThemeToggle';

afterEach(() => window.localStorage.clear());

describe('theme', () => {
  it.each([
    ['light', 'light'],
    ['Light', 'dark'],
    ['dark', 'dark'],
    [' light', 'dark'],
    [null, 'dark'],
  ])('stored %j gives %s', (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(THEME_KEY, stored);
    expect(readTheme()).toBe(expected);
  });

  it('falls back to dark when storage throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readTheme()).toBe('dark');
  });

  it('toggles, applies at once and persists; a failing write still applies', () => {
    render(<ThemeToggle />);
    const toLight = screen.getByRole('button', { name: 'Включить светлую тему' });
    expect(toLight.className).toBe('btn-ghost theme-toggle');
    expect(toLight.textContent).toBe('☀');
    act(() => fireEvent.click(toLight));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(document.documentElement.style.colorScheme).toBe('light');
    expect(window.localStorage.getItem(THEME_KEY)).toBe('light');
    const toDark = screen.getByRole('button', { name: 'Включить тёмную тему' });
    expect(toDark.textContent).toBe('☾');

    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    act(() => fireEvent.click(toDark));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(screen.getByRole('button', { name: 'Включить светлую тему' })).toBeTruthy();
  });
});
