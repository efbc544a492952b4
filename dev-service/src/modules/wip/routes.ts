import { z } from 'zod';
import { badRequest } from '../../http/errors.ts';
import { paged } from '../../http/paging.ts';
import type { App, Ctx } from '../../http/server.ts';
import { organizationOf } from '../../routes/scope.ts';
import { requireAndon } from './access.ts';
import { countSignals, listSignals, stepSignal } from './andon.ts';
import { countInbox, listInbox, markRead, unreadCount } from './inbox.ts';
import { countLots, listLots, occupancy } from './lots.ts';

const ID = /^\/api\/andon\/([1-9][0-9]{0,15})\/(ack|resolve)\/$/;
const READ = /^\/api\/me\/inbox\/([1-9][0-9]{0,15})\/read\/$/;

/** Signal steps take no body; marking read takes an empty object. Anything else is refused. */
const noBody = z.undefined().or(z.strictObject({}));
const readBody = z.strictObject({});

function check<T>(schema: z.ZodType<T>, body: unknown): T {
  const r = schema.safeParse(body);
  if (!r.success) throw badRequest('Тело запроса не подходит к этой команде.');
  return r.data;
}

export function registerWip(app: App): void {
  const db = app.db;
  const andonScope = (ctx: Ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    requireAndon(db, user.id, org);
    return { user: user.id, org };
  };

  app.route('GET', '/api/wip-lots/', (ctx) => {
    const { org } = andonScope(ctx);
    const now = app.now();
    return { body: paged(ctx, () => countLots(db, org), (limit, offset) => listLots(db, org, now, limit, offset)) };
  });

  app.route('GET', '/api/wip-lots/occupancy/', (ctx) => {
    const { org } = andonScope(ctx);
    const all = occupancy(db, org);
    return { body: paged(ctx, () => all.length, (limit, offset) => all.slice(offset, offset + limit)) };
  });

  app.route('GET', '/api/andon/', (ctx) => {
    const { org } = andonScope(ctx);
    const now = app.now();
    return { body: paged(ctx, () => countSignals(db, org), (limit, offset) => listSignals(db, org, now, limit, offset)) };
  });

  app.route('POST', ID, (ctx) => {
    const { user, org } = andonScope(ctx);
    check(noBody, ctx.body);
    return { body: stepSignal(db, org, Number(ctx.params[0]), ctx.params[1] as 'ack' | 'resolve', user, app.now()) };
  });

  app.route('GET', '/api/me/inbox/', (ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    const page = paged(ctx, () => countInbox(db, user.id, org), (limit, offset) => listInbox(db, user.id, org, limit, offset));
    return { body: { organization: org, scope: 'own_recipient_only', unread_count: unreadCount(db, user.id, org), ...page } };
  });

  app.route('POST', READ, (ctx) => {
    const user = ctx.auth();
    const org = organizationOf(ctx, user);
    check(readBody, ctx.body);
    return { body: markRead(db, user.id, org, Number(ctx.params[0]), app.now()) };
  });
}
