import { useEffect, useReducer } from 'react';
import { useLocation } from 'react-router';
import { isDesktopSizedLayout } from '../runtime';

/** Whether the desktop-sized layout applies here; re-evaluated when the viewport crosses 901 px. */
export function useDesktopSizedLayout(): boolean {
  const { pathname } = useLocation();
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const media = window.matchMedia?.('(min-width: 901px)');
    media?.addEventListener?.('change', rerender);
    return () => media?.removeEventListener?.('change', rerender);
  }, []);
  return isDesktopSizedLayout(pathname);
}
