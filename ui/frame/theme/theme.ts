// The colour theme: "light" only for that exact stored value, "dark" otherwise.

import { useSyncExternalStore } from 'react';

export const THEME_KEY = 'qor-design-theme';
export type Theme = 'light' | 'dark';

export function readTheme(): Theme {
  try {
    return window.localStorage.getItem(THEME_KEY) === 'light' ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  root.setAttribute('data-theme', theme);
  root.style.colorScheme = theme;
}

const listeners = new Set<() => void>();
let current: Theme | null = null;

function currentTheme(): Theme {
  if (current === null) current = readTheme();
  return current;
}

export function setTheme(theme: Theme): void {
  current = theme;
  applyTheme(theme);
  try {
    window.localStorage.setItem(THEME_KEY, theme);
  } catch {
    // Storage may be disabled; the theme still applies to this page.
  }
  listeners.forEach((listener) => listener());
}

export function useTheme(): [Theme, (theme: Theme) => void] {
  const theme = useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    currentTheme,
    currentTheme,
  );
  return [theme, setTheme];
}
