import { Capacitor } from '@capacitor/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { isDesktopSizedLayout, isInstalledClient, isMobileShell, isPlainBrowser, isWindowsDesktop } from './runtime';

const bridge = (extra: Partial<QorDesktopBridge> = {}): QorDesktopBridge => ({
  invoke: async () => null,
  listen: async () => () => undefined,
  appVersion: async () => ({ name: 'QOR Studio', version: '0.1.0', identifier: 'ru.qorstudio.desktop' }),
  ...extra,
});

function setPlatform(value: string) {
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(value);
}

function setWide(wide: boolean) {
  window.matchMedia = ((query: string) => ({ matches: query === '(min-width: 901px)' && wide })) as typeof window.matchMedia;
}

afterEach(() => {
  delete window.__QOR_DESKTOP__;
});

describe('runtime kinds', () => {
  it.each([
    ['no bridge, Windows browser', undefined, 'Win32', 'web', { windows: false, installed: false, mobile: false }],
    ['bridge on Windows', bridge(), 'Win32', 'web', { windows: true, installed: true, mobile: false }],
    ['bridge on Linux without the Windows command set', bridge(), 'Linux x86_64', 'web', { windows: false, installed: true, mobile: false }],
    ['bridge on Linux declaring the Windows command set', bridge({ windowsCommandSet: true }), 'Linux x86_64', 'web', { windows: true, installed: true, mobile: false }],
    ['Android shell', undefined, 'Linux armv8l', 'android', { windows: false, installed: true, mobile: true }],
    ['iOS shell', undefined, 'iPhone', 'ios', { windows: false, installed: true, mobile: true }],
  ])('%s', (_name, desktop, platform, shell, expected) => {
    if (desktop) window.__QOR_DESKTOP__ = desktop;
    setPlatform(platform);
    vi.spyOn(Capacitor, 'getPlatform').mockReturnValue(shell);
    expect({ windows: isWindowsDesktop(), installed: isInstalledClient(), mobile: isMobileShell() }).toEqual(expected);
    expect(isPlainBrowser()).toBe(!expected.installed);
  });
});

describe('desktop-sized layout', () => {
  it('keeps the decision taken on entering /mobile until the path changes', () => {
    setPlatform('Linux x86_64');
    setWide(true);
    expect(isDesktopSizedLayout('/mobile')).toBe(true);
    setWide(false);
    expect(isDesktopSizedLayout('/mobile')).toBe(true);
    expect(isDesktopSizedLayout('/planning')).toBe(false);
    expect(isDesktopSizedLayout('/mobile')).toBe(false);
    setWide(true);
    expect(isDesktopSizedLayout('/mobile')).toBe(false);
  });

  it('is always desktop-sized on the Windows desktop', () => {
    window.__QOR_DESKTOP__ = bridge({ windowsCommandSet: true });
    setWide(false);
    expect(isDesktopSizedLayout('/planning')).toBe(true);
    expect(isDesktopSizedLayout('/mobile')).toBe(true);
    isDesktopSizedLayout('/');
  });
});
