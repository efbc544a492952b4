// A small stand-in of the service's sign-in endpoints for tests that sign in for real over HTTP.

import { sendJson, type Handler } from './httpServer';

export const PROFILE = {
  id: 5,
  username: 'master',
  display_name: 'Мастер участка',
  memberships: [
    { organization_id: 3, organization_name: 'Завод А', capabilities: [], home_path: '/floor' },
    { organization_id: 9, organization_name: 'Завод Б', capabilities: [], home_path: '/' },
  ],
};

export function jwt(claims: object): string {
  const part = (value: object) => Buffer.from(JSON.stringify(value)).toString('base64url');
  return `${part({ alg: 'none' })}.${part(claims)}.sig`;
}

export class FakeService {
  refreshTokens = new Set<string>();
  accessTokens = new Set<string>();
  rotate = true;
  mustChange = false;
  counter = 0;

  issue() {
    this.counter += 1;
    const access = this.mustChange ? jwt({ n: this.counter, password_change_required: true }) : `access-${this.counter}`;
    const refresh = `refresh-${this.counter}`;
    this.accessTokens.add(access);
    this.refreshTokens.add(refresh);
    return { access, refresh };
  }

  handle: Handler = (req, res) => {
    const body = req.body ? (JSON.parse(req.body) as Record<string, string>) : {};
    const bearer = (req.headers.authorization ?? '').replace('Bearer ', '');
    switch (req.path) {
      case '/api/auth/token/':
        return body.password === 'secret-pass'
          ? sendJson(res, 200, this.issue())
          : sendJson(res, 401, { detail: 'Неверный логин или пароль.' });
      case '/api/auth/refresh/': {
        if (!this.refreshTokens.has(body.refresh!)) return sendJson(res, 401, { detail: 'Недействительная сессия' });
        const next = this.issue();
        if (this.rotate) this.refreshTokens.delete(body.refresh!);
        return sendJson(res, 200, this.rotate ? next : { access: next.access });
      }
      case '/api/auth/logout/':
        this.refreshTokens.delete(body.refresh!);
        return sendJson(res, 200, {});
      case '/api/notification-endpoints/deactivate-device/':
        return sendJson(res, 200, {});
    }
    if (!this.accessTokens.has(bearer)) return sendJson(res, 401, { detail: 'expired' });
    if (req.path === '/api/auth/password-status/') return sendJson(res, 200, { password_change_required: this.mustChange });
    if (req.path === '/api/me/') return sendJson(res, 200, PROFILE);
    sendJson(res, 404, {});
  };
}

