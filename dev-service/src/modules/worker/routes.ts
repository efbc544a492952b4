import { badRequest, forbidden, notFound } from '../../http/errors.ts';
import type { App, Ctx } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { isMember } from '../../profile.ts';
import { parse } from '../materials/inputs.ts';
import { HttpError } from '../../http/errors.ts';
import { memberFor, memberOf, type Member } from './access.ts';
import { applyOfflineAction, applyWorkEvent } from './actions.ts';
import { syncBody } from './inputs.ts';
import { STARTED_ONLY, shiftStateOf } from './shift.ts';
import { listOperations, operationDetail } from './tasks.ts';
import { workspacesAnswer } from './workspaces.ts';

const SKIPPED = 'Не применено: предыдущее действие пакета не применено.';

function stepParam(ctx: Ctx): number {
  const id = parseId(ctx.params[0]);
  if (id === null) throw badRequest('Неверный номер операции.');
  return id;
}

export function registerWorker(app: App): void {
  const db = app.db;

  app.route('GET', '/api/me/mobile-workspaces/', (ctx) => ({ body: workspacesAnswer(db, memberOf(ctx), ctx.url.searchParams) }));

  app.route('GET', '/api/me/worker-tasks/', (ctx) => {
    const member = memberOf(ctx);
    if (!member.employee) return { body: { organization: member.organization, items: [], shift_state: 'availability_unknown_started_only', profile_present: false } };
    const state = shiftStateOf(db, member.organization, member.employee, app.now());
    const items = listOperations(db, member.organization, member.employee.id, STARTED_ONLY.includes(state));
    return { body: { organization: member.organization, items, shift_state: state, profile_present: true } };
  });

  app.route('GET', /^\/api\/me\/worker-tasks\/(\d+)\/$/, (ctx) => {
    const member = memberOf(ctx);
    const step = stepParam(ctx);
    const detail = member.employee ? operationDetail(db, member.organization, member.employee.id, step) : undefined;
    if (!detail) throw notFound('Операция не найдена среди ваших заданий.');
    return { body: detail };
  });

  app.route('GET', '/api/me/handover-notifications/', (ctx) => {
    const member = memberOf(ctx);
    const items = db.prepare(`SELECT id, title, text, step_id AS task, created_at FROM handover_notifications
        WHERE recipient_id = ? AND organization_id = ? ORDER BY id DESC LIMIT 50`).all(member.user, member.organization);
    return { body: { organization: member.organization, items } };
  });

  app.route('POST', /^\/api\/order-steps\/(\d+)\/work-events\/$/, (ctx) => {
    const member = memberOf(ctx);
    const { answer, repeated } = applyWorkEvent(db, member, stepParam(ctx), ctx.body, app.now());
    return { status: repeated ? 200 : 201, body: answer };
  });

  // A batch of queued actions in order. Each is applied in its own savepoint; the first that is not
  // applied stops the batch, so later actions never overtake it.
  app.route('POST', '/api/offline-actions/sync/', (ctx) => {
    const user = ctx.auth();
    const body = parse(syncBody, ctx.body);
    const query = ctx.url.searchParams.getAll('organization');
    if (query.length > 0 && (query.length > 1 || parseId(query[0]) !== body.organization)) {
      throw badRequest('Предприятие в параметре и в теле запроса различаются.', { field: 'organization' });
    }
    if (!isMember(db, user.id, body.organization)) throw forbidden('Нет доступа к выбранному предприятию.');
    const member: Member = memberFor(db, user.id, body.organization);
    let stopped = false;
    const results = body.actions.map((action) => {
      if (stopped) return { client_id: action.client_id, status: 'skipped', error: SKIPPED };
      try {
        const outcome = db.transaction(() => applyOfflineAction(ctx, member, action))();
        return { client_id: action.client_id, ...outcome, error: null };
      } catch (error) {
        if (!(error instanceof HttpError)) throw error;
        stopped = true;
        const detail = typeof error.body.detail === 'string' ? error.body.detail : 'Действие не применено.';
        return { client_id: action.client_id, status: 'rejected', error: detail, http_status: error.status, ...(error.body.code ? { code: error.body.code } : {}) };
      }
    });
    return { body: { organization: body.organization, results } };
  });
}
