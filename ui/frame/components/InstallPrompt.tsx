import { useEffect, useRef, useState } from 'react';
import { isInstalledClient } from '../runtime';

interface InstallPromptEvent extends Event {
  prompt(): Promise<void>;
  userChoice: Promise<{ outcome: 'accepted' | 'dismissed' }>;
}

const TEXT = {
  button: 'Добавить на главный экран',
  waiting: 'Открываем меню установки…',
  apple: 'Нажмите «Поделиться» в браузере, затем «На экран Домой».',
  manual: 'Откройте меню браузера и выберите «Установить приложение» или «Добавить на главный экран».',
  accepted: 'Запрос подтверждён. Завершите добавление в браузере.',
  declined: 'Добавление отменено. Вы можете вернуться к нему позже.',
};

function standalone(): boolean {
  const nav = navigator as Navigator & { standalone?: boolean };
  return window.matchMedia?.('(display-mode: standalone)').matches === true || nav.standalone === true;
}

function touchDevice(): boolean {
  return window.matchMedia?.('(pointer: coarse)').matches === true && navigator.maxTouchPoints > 0;
}

function appleTouch(): boolean {
  const ua = navigator.userAgent;
  return /iPhone|iPad|iPod/.test(ua) || (/Macintosh/.test(ua) && navigator.maxTouchPoints > 1);
}

/** "Add to home screen" on touch devices in a plain browser. */
export function InstallPrompt() {
  const kept = useRef<InstallPromptEvent | null>(null);
  const [visible, setVisible] = useState(() => !isInstalledClient() && !standalone() && touchDevice());
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');

  useEffect(() => {
    const keep = (event: Event) => {
      event.preventDefault();
      kept.current = event as InstallPromptEvent;
    };
    const hide = () => setVisible(false);
    const media = window.matchMedia?.('(display-mode: standalone)');
    const onMedia = (event: MediaQueryListEvent) => event.matches && hide();
    window.addEventListener('beforeinstallprompt', keep);
    window.addEventListener('appinstalled', hide);
    media?.addEventListener?.('change', onMedia);
    return () => {
      window.removeEventListener('beforeinstallprompt', keep);
      window.removeEventListener('appinstalled', hide);
      media?.removeEventListener?.('change', onMedia);
    };
  }, []);

  if (!visible) return null;

  const install = async () => {
    const prompt = kept.current;
    if (!prompt) {
      setStatus(appleTouch() ? TEXT.apple : TEXT.manual);
      return;
    }
    setBusy(true);
    try {
      await prompt.prompt();
      const choice = await prompt.userChoice;
      kept.current = null;
      setStatus(choice.outcome === 'accepted' ? TEXT.accepted : TEXT.declined);
    } catch {
      setStatus(TEXT.manual);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="install-prompt">
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => void install()}>
        {busy ? TEXT.waiting : TEXT.button}
      </button>
      {status && <p className="caption" role="status">{status}</p>}
    </div>
  );
}
