import { useState, type FormEvent } from 'react';
import { Link, Navigate } from 'react-router';
import { api } from '../api/client';
import { LoadingView } from '../components/LoadingView';
import { confirmLocalCommandLoss, pendingLocalCommands } from '../journal/localCommands';
import { useAuth } from './SessionProvider';

const MIN_LENGTH = 8;

/** Voluntary password change; a successful change signs the user out everywhere. */
export function SecurityPage() {
  const auth = useAuth();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);

  if (auth.loading && !auth.me && !done) return <LoadingView />;
  if (!auth.me && !done) return <Navigate to="/login" replace />;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || !auth.me) return;
    setError('');
    if (next !== repeat) {
      setError('Новый пароль и повтор не совпадают.');
      return;
    }
    const userId = auth.me.id;
    setBusy(true);
    try {
      if (!(await confirmLocalCommandLoss(userId, 'смене пароля и выходе'))) return;
      const { revision } = await pendingLocalCommands(userId);
      const answer = await api<Record<string, unknown> | undefined>('/api/me/change-password/', {
        method: 'POST',
        body: JSON.stringify({ current_password: current, new_password: next }),
      });
      if (answer?.changed !== true) throw new Error('Сервер не подтвердил смену пароля.');
      setDone(true);
      await auth.logout({ confirmation: { userId, revision } });
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'Пароль не изменён.');
    } finally {
      setBusy(false);
      setCurrent('');
      setNext('');
      setRepeat('');
    }
  };

  return (
    <main className="login-page">
    <section className="login-card card security-page">
      <p className="eyebrow">Безопасность</p>
      <h1>Смена пароля</h1>
      {done ? (
        <div className="notice" role="status">
          <p>Пароль изменён. Все прежние токены больше не действуют; войдите заново.</p>
          <Link to="/login">Войти с новым паролем</Link>
        </div>
      ) : (
        <form className="narrow-form" onSubmit={(event) => void submit(event)} noValidate>
          <p className="muted">Введите действующий пароль и задайте новый.</p>
          <label className="field">
            <span>Текущий пароль</span>
            <input type="password" autoComplete="current-password" value={current} onChange={(e) => setCurrent(e.target.value)} disabled={busy} />
          </label>
          <label className="field">
            <span>Новый пароль</span>
            <input type="password" autoComplete="new-password" minLength={MIN_LENGTH} value={next} onChange={(e) => setNext(e.target.value)} disabled={busy} />
          </label>
          <label className="field">
            <span>Повторите новый пароль</span>
            <input type="password" autoComplete="new-password" minLength={MIN_LENGTH} value={repeat} onChange={(e) => setRepeat(e.target.value)} disabled={busy} />
          </label>
          <p className="error-line" role="alert">{error}</p>
          <button type="submit" className="btn-primary" disabled={busy || next.length < MIN_LENGTH || repeat.length < MIN_LENGTH || current === ''}>
            {busy ? 'Меняем…' : 'Изменить пароль'}
          </button>
        </form>
      )}
      {!done && (
        <p className="caption">
          <Link to="/">Назад</Link>
        </p>
      )}
    </section>
    </main>
  );
}
