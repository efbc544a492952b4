// A receipt-backed command for tests of the client's command journal, offered only when the
// service runs with test faults: each accepted command adds one note, so a test can count
// exactly how many of its changes were applied.

import type { App } from '../http/server.ts';
import { badRequest } from '../http/errors.ts';
import { applyKeyedCommand, registerReceiptRoute, rejectCommand, requireCommandKey } from '../http/receipts.ts';
import { requireObject, requireString } from '../http/validate.ts';
import { organizationOf, siteOf } from './scope.ts';

const BASE = '/api/journal-probes/';

export function registerProbe(app: App): void {
  app.db.exec(`CREATE TABLE IF NOT EXISTS journal_probe_notes (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL,
    site_id INTEGER,
    actor_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    qty TEXT NOT NULL,
    command_id TEXT NOT NULL
  )`);

  app.route('POST', BASE, (ctx) => {
    const user = ctx.auth();
    const organization = organizationOf(ctx, user);
    const site = siteOf(ctx, organization);
    const body = requireObject(ctx.body);
    const key = requireCommandKey(body, 'command_id', ['idempotency_key']);
    const text = requireString(body, 'text', { max: 500 });
    const qty = requireString(body, 'qty', { max: 32 });
    if (!/^\d{1,28}(\.\d{1,3})?$/.test(qty)) throw badRequest('Поле «qty»: ожидается количество.', { field: 'qty' });
    if (body.organization !== organization) throw badRequest('Поле «organization» не совпадает с параметром.');
    return applyKeyedCommand(ctx, {
      resource: 'journal-probes',
      action: 'journal_probe',
      scope: { actor: user.id, organization, site },
      key,
      body,
      target: { site },
      targetId: site,
      status: 201,
      apply: () => {
        const info = ctx.app.db
          .prepare('INSERT INTO journal_probe_notes (organization_id, site_id, actor_id, text, qty, command_id) VALUES (?, ?, ?, ?, ?, ?)')
          .run(organization, site, user.id, text, qty, key);
        if (text.trim() === 'reject') throw rejectCommand('Тестовая команда отклонена.', 'invalid_name');
        const id = Number(info.lastInsertRowid);
        return { result: { id, organization, site, text, qty }, targetId: site ?? id };
      },
    });
  });

  app.route('GET', BASE, (ctx) => {
    const user = ctx.auth();
    const organization = organizationOf(ctx, user);
    const rows = ctx.app.db
      .prepare('SELECT id, site_id AS site, text, qty, command_id FROM journal_probe_notes WHERE organization_id = ? ORDER BY id')
      .all(organization);
    return { body: { results: rows, count: rows.length } };
  });

  registerReceiptRoute(app, 'journal-probes', BASE);
}
