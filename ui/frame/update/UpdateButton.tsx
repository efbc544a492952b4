import { emit, OPEN_NATIVE_UPDATE } from '../events';
import { isWindowsDesktop } from '../runtime';

/** Opens the desktop update panel; shown only on the Windows desktop. */
export function UpdateButton({ className }: { className?: string }) {
  if (!isWindowsDesktop()) return null;
  return (
    <button type="button" className={['btn-ghost', className].filter(Boolean).join(' ')} onClick={() => emit(OPEN_NATIVE_UPDATE)}>
      Обновления приложения
    </button>
  );
}
