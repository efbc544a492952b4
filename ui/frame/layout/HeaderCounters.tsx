import { Link } from 'react-router';
import { badgeText } from '../nav/navigationModel';
import { useHeaderSummary } from '../nav/useNavigation';

/** "Чаты" and "Уведомления" with their unread counts, and the account settings link. */
export function HeaderCounters() {
  const state = useHeaderSummary();
  const counter = (name: string, to: string, count: number | undefined) => {
    const label =
      count !== undefined
        ? `${name}: непрочитанных сообщений ${count}`
        : `${name}: счётчик ${state.status === 'loading' ? 'обновляется' : 'временно недоступен'}`;
    return (
      <Link to={to} className="header-counter btn-ghost" aria-label={label}>
        <span>{name}</span>
        {count !== undefined && count > 0 && <span className="badge">{badgeText(count)}</span>}
      </Link>
    );
  };
  const summary = state.status === 'ready' ? state.summary : undefined;
  return (
    <div className="header-counters">
      {counter('Чаты', '/chat', summary?.chat)}
      {counter('Уведомления', '/notifications', summary?.inbox)}
      <Link to="/security" className="btn-ghost header-security">
        Настройки аккаунта и пароль
      </Link>
    </div>
  );
}
