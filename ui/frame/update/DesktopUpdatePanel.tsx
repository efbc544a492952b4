import { isWindowsDesktop } from '../runtime';

/** The desktop update panel; it renders nothing outside the Windows desktop. */
export function DesktopUpdatePanel() {
  if (!isWindowsDesktop()) return null;
  return null;
}
