// Runtime kinds on which the frame branches. Evaluated on every call, never cached.

import { Capacitor } from '@capacitor/core';

export function desktopBridge(): QorDesktopBridge | null {
  if (typeof window === 'undefined') return null;
  const bridge = window.__QOR_DESKTOP__;
  return bridge && typeof bridge === 'object' ? bridge : null;
}

export function hasDesktopBridge(): boolean {
  return desktopBridge() !== null;
}

/** The Windows desktop: the bridge is present and the platform or the bridge itself says Windows. */
export function isWindowsDesktop(): boolean {
  const bridge = desktopBridge();
  if (!bridge) return false;
  const platform = typeof navigator !== 'undefined' ? String(navigator.platform ?? '') : '';
  return platform.startsWith('Win') || bridge.windowsCommandSet === true;
}

/** "android", "ios" or "web". */
export function mobilePlatform(): string {
  try {
    return Capacitor.getPlatform();
  } catch {
    return 'web';
  }
}

export function isMobileShell(): boolean {
  const platform = mobilePlatform();
  return platform === 'android' || platform === 'ios';
}

export function isInstalledClient(): boolean {
  return isMobileShell() || hasDesktopBridge();
}

export function isPlainBrowser(): boolean {
  return !isInstalledClient();
}

const WIDE_QUERY = '(min-width: 901px)';

function viewportIsWide(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia(WIDE_QUERY).matches
    : false;
}

let latchedOnMobile: boolean | null = null;

/**
 * Whether the desktop-sized layout applies. On "/mobile" the answer taken on entry is kept
 * until the user leaves that path; elsewhere it is evaluated afresh.
 */
export function isDesktopSizedLayout(pathname: string): boolean {
  if (pathname !== '/mobile') {
    latchedOnMobile = null;
    return isWindowsDesktop() || viewportIsWide();
  }
  if (latchedOnMobile === null) latchedOnMobile = isWindowsDesktop() || viewportIsWide();
  return latchedOnMobile;
}
