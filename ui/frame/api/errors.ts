// Error types of the API client and the texts derived from unsuccessful answers.

export const TEXT = {
  notFound: 'Запись не найдена или недоступна в выбранном предприятии.',
  sessionExpired: 'Сессия истекла. Войдите снова.',
  sessionChanged: 'Сессия изменилась. Повторите действие после входа.',
  backendDown: 'Бэкенд не ответил. Подождите секунду и обновите страницу.',
  transportChange: 'Сервер не подтвердил результат отправки. Проверьте состояние операции перед повтором.',
  transportRead: 'Не удалось получить данные. Проверьте соединение и повторите загрузку.',
  unexpectedStatus: 'Сервер не подтвердил ожидаемый ответ. Проверьте состояние операции перед повтором.',
  incompleteAnswer: 'Сервер вернул неполный ответ. Обновите страницу.',
  temporaryPassword: 'Смените временный пароль после входа по паролю.',
  renewalUnavailable: 'Проверка сессии временно недоступна. Повторите попытку.',
  sessionNotConfirmed: 'Сервер не подтвердил сессию. Повторите попытку.',
  logoutNotConfirmed: 'Сервер не подтвердил завершение сессии.',
  badListPath: 'Некорректный путь списка.',
  unknownListFormat: 'Список получен в неизвестном формате.',
  listTooLarge: 'Список слишком большой. Уточните фильтр, данные не обрезаны молча.',
} as const;

export type ApiErrorCode = 'password_change_required' | 'company_identity_unavailable';

export class ApiError extends Error {
  readonly status: number;
  readonly errorCode?: ApiErrorCode;

  constructor(message: string, status: number, errorCode?: ApiErrorCode) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    if (errorCode) this.errorCode = errorCode;
  }
}

export class TransportError extends TypeError {
  override readonly cause: unknown;

  constructor(change: boolean, cause: unknown) {
    super(change ? TEXT.transportChange : TEXT.transportRead);
    this.name = 'TransportError';
    this.cause = cause;
  }
}

function tryParseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function mentionsToken(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes('токен') || lower.includes('token');
}

function itemText(item: unknown): string {
  return typeof item === 'string' ? item : JSON.stringify(item);
}

function joinedText(value: unknown): string {
  if (Array.isArray(value)) return value.map(itemText).join('; ');
  if (value !== null && typeof value === 'object') {
    const record = value as Record<string, unknown>;
    const detail = record.detail;
    if (typeof detail === 'string') return mentionsToken(detail) ? TEXT.sessionExpired : detail;
    if (Array.isArray(detail)) return detail.map(itemText).join('; ');
    const pieces: string[] = [];
    for (const [name, member] of Object.entries(record)) {
      if (typeof member === 'string') pieces.push(`${name}: ${member}`);
      else if (Array.isArray(member)) member.forEach((item) => pieces.push(`${name}: ${itemText(item)}`));
    }
    return pieces.join('; ');
  }
  return '';
}

function textFromJson(value: unknown): string {
  return joinedText(value) || JSON.stringify(value);
}

/** The user-facing text of an unsuccessful answer. */
export function errorText(status: number, body: string, statusText: string): string {
  if (status === 404) return TEXT.notFound;
  if (body.trim() !== '') {
    const parsed = tryParseJson(body);
    if (parsed.ok) return textFromJson(parsed.value);
    if (body.length < 280 && !body.startsWith('<')) return body;
  }
  if (status === 401) return TEXT.sessionExpired;
  if (status === 502 || status === 503 || status === 504) return TEXT.backendDown;
  return statusText || `Ошибка ${status}`;
}

function bodyCode(body: string): unknown {
  const parsed = tryParseJson(body);
  if (!parsed.ok || parsed.value === null || typeof parsed.value !== 'object') return undefined;
  return (parsed.value as Record<string, unknown>).code;
}

export function errorCodeOf(path: string, status: number, body: string): ApiErrorCode | undefined {
  const code = bodyCode(body);
  if ((status === 401 || status === 403) && code === 'password_change_required') return 'password_change_required';
  if (status === 404 && path.startsWith('/api/cabinet/onboarding-company/') && code === 'company_identity_unavailable') {
    return 'company_identity_unavailable';
  }
  return undefined;
}
