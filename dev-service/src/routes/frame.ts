import type { App } from '../http/server.ts';
import { badRequest } from '../http/errors.ts';
import { requireObject, requireString } from '../http/validate.ts';
import { organizationOf } from './scope.ts';
import { unreadCount } from '../modules/wip/inbox.ts';

const NAVIGATION_KEYS = ['navigation.attendance_team', 'navigation.skills_training'];

export function registerFrame(app: App): void {
  app.route('GET', '/api/health/', () => ({ body: { status: 'ok' } }));

  app.route('GET', '/api/feature-flags/navigation/', (ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    const stored = app.db
      .prepare('SELECT key, visible, updated_at FROM navigation_choices WHERE organization_id = ?')
      .all(org) as { key: string; visible: number; updated_at: string }[];
    const canEdit = !!app.db
      .prepare('SELECT 1 FROM memberships WHERE user_id = ? AND organization_id = ? AND is_admin = 1')
      .get(user.id, org);
    return {
      body: {
        organization: org,
        can_edit: canEdit,
        choices: NAVIGATION_KEYS.map((key) => {
          const s = stored.find((c) => c.key === key);
          return s
            ? { key, state: 'explicit', visible: s.visible === 1, effective_visible: s.visible === 1, updated_at: s.updated_at }
            : { key, state: 'legacy_unset', visible: null, effective_visible: true, updated_at: null };
        }),
      },
    };
  });

  app.route('GET', '/api/me/header-summary/', (ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    return {
      body: {
        organization: org,
        scope: 'own_header_summary',
        chat_unread_count: 0,
        inbox_unread_count: unreadCount(app.db, user.id, org),
        snapshot_at: new Date(app.now()).toISOString(),
      },
    };
  });

  app.route('POST', '/api/notification-endpoints/deactivate-device/', (ctx) => {
    ctx.auth({ allowPasswordChange: true });
    requireString(requireObject(ctx.body), 'device_id', { max: 64 });
    return { body: { deactivated: true } };
  });

  if (app.faults) {
    const faults = app.faults;
    app.route('GET', '/api/test/faults/', () => ({ body: { rules: faults.list() } }));
    app.route('POST', '/api/test/faults/', (ctx) => ({ status: 201, body: faults.add(ctx.body) }), { change: false });
    app.route('DELETE', '/api/test/faults/', () => {
      faults.clear();
      return { status: 204 };
    }, { change: false });
    // The service clock of shift windows and timestamps: { "now": ISO time } moves it, { "now": null } resets it.
    app.route('GET', '/api/test/clock/', () => ({ body: { now: new Date(app.now()).toISOString(), shift_ms: app.clockShiftMs } }));
    app.route('POST', '/api/test/clock/', (ctx) => {
      const body = requireObject(ctx.body);
      if (body.now === null) app.clockShiftMs = 0;
      else {
        const at = typeof body.now === 'string' ? Date.parse(body.now) : Number.NaN;
        if (Number.isNaN(at)) throw badRequest('now: ожидается момент времени ISO 8601 или null.');
        app.clockShiftMs = 0;
        app.clockShiftMs = at - app.now();
      }
      return { body: { now: new Date(app.now()).toISOString(), shift_ms: app.clockShiftMs } };
    }, { change: false });
  }
}
