import { useState, type FormEvent } from 'react';
import { api, ApiError, getRefreshToken } from '../api/client';
import { BrandMark } from '../components/BrandMark';
import { useAuth } from './SessionProvider';

/** Shown instead of the application while the temporary password must be changed. */
export function ForcedPasswordChange() {
  const auth = useAuth();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const clearForm = () => {
    setCurrent('');
    setNext('');
    setRepeat('');
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setError('');
    if (next !== repeat) {
      setError('Новые пароли не совпадают.');
      return;
    }
    setBusy(true);
    try {
      const answer = await api<Record<string, unknown> | undefined>('/api/me/change-password/', {
        method: 'POST',
        body: JSON.stringify({ current_password: current, new_password: next }),
        _retry: true,
      });
      if (answer?.changed !== true) throw new Error('Сервер не подтвердил смену пароля.');
      auth.finishForcedChange();
    } catch (failure) {
      if (failure instanceof ApiError && failure.status === 401) auth.finishForcedChange();
      setError(failure instanceof Error && failure.message ? failure.message : 'Не удалось сменить пароль.');
    } finally {
      clearForm();
      setBusy(false);
    }
  };

  const leave = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      const refresh = getRefreshToken();
      await api('/api/auth/logout/', {
        method: 'POST',
        body: JSON.stringify({ refresh }),
        _retry: true,
        signal: AbortSignal.timeout(4000),
      });
    } catch {
      setError('Не удалось подтвердить выход на сервере.');
    } finally {
      setBusy(false);
      auth.finishForcedChange();
    }
  };

  return (
    <main className="login-page">
      <form className="login-card card" onSubmit={(event) => void submit(event)} noValidate>
        <header className="login-head">
          <BrandMark size={48} />
          <h1>Смените временный пароль</h1>
          <p className="muted">После смены войдите снова с новым паролем.</p>
        </header>
        <label className="field">
          <span>Временный пароль</span>
          <input name="current" type="password" autoComplete="current-password" value={current} onChange={(e) => setCurrent(e.target.value)} disabled={busy} />
        </label>
        <label className="field">
          <span>Новый пароль</span>
          <input name="next" type="password" autoComplete="new-password" value={next} onChange={(e) => setNext(e.target.value)} disabled={busy} />
        </label>
        <label className="field">
          <span>Повторите новый пароль</span>
          <input name="repeat" type="password" autoComplete="new-password" value={repeat} onChange={(e) => setRepeat(e.target.value)} disabled={busy} />
        </label>
        <p className="error-line" role="alert">{error}</p>
        <div className="actions-row">
          <button type="submit" className="btn-primary" disabled={busy}>
            Сменить пароль
          </button>
          <button type="button" className="btn-ghost" disabled={busy} onClick={() => void leave()}>
            Выйти
          </button>
        </div>
      </form>
    </main>
  );
}
