/** An answer that ends a request early: status plus a JSON body (rolled back when inside a change). */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: Record<string, unknown>,
    readonly headers: Record<string, string> = {},
  ) {
    super(typeof body.detail === 'string' ? body.detail : `HTTP ${status}`);
  }
}

export const badRequest = (detail: string, extra: Record<string, unknown> = {}) =>
  new HttpError(400, { detail, ...extra });
export const notFound = (detail = 'Не найдено.') => new HttpError(404, { detail });
export const forbidden = (detail = 'Недостаточно прав.') => new HttpError(403, { detail });
export const notAuthenticated = () =>
  new HttpError(401, { detail: 'Учётные данные не были предоставлены.', code: 'not_authenticated' });
export const tokenNotValid = () =>
  new HttpError(401, { detail: 'Токен недействителен или просрочен.', code: 'token_not_valid' });
export const passwordChangeRequired = () =>
  new HttpError(403, {
    detail: 'Смените временный пароль, чтобы продолжить работу.',
    code: 'password_change_required',
  });
