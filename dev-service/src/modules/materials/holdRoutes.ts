// Writes of holds and the needs calculation. In plant scope each is a keyed command applied once
// with its receipt (readable again under ".../commands/{key}/"); a refusal of the rules after
// validation is remembered as a rejected receipt (422).
import { HttpError, forbidden } from '../../http/errors.ts';
import { applyKeyedCommand, registerReceiptRoute, rejectCommand } from '../../http/receipts.ts';
import type { App, Ctx, Reply } from '../../http/server.ts';
import { stockScope, writeScope, type StockScope } from './access.ts';
import { createHold, decideHold, disposeHold } from './holds.ts';
import { holdCreateInput, holdDecideInput, holdDisposeInput, needsRefreshInput, parse } from './inputs.ts';
import { refreshNeeds } from './needs.ts';

const ACTION = 'site_material_command';

interface PlantCommand {
  resource: 'stock-holds' | 'procurement-needs';
  key: string | undefined;
  target: { operation: string; warehouse: number | null; item: number | null; hold: number | null };
  targetId: number;
  apply(): unknown;
}

/** Rule refusals inside a plant command become rejected receipts; everything else passes through. */
function asRejection<T>(work: () => T): T {
  try {
    return work();
  } catch (err) {
    if (err instanceof HttpError && (err.status === 400 || err.status === 409)) throw rejectCommand(String(err.body.detail));
    throw err;
  }
}

function run(ctx: Ctx, scope: StockScope, cmd: PlantCommand, orgStatus: () => number): Reply {
  if (scope.site === null) {
    const result = cmd.apply();
    return { status: orgStatus(), body: result };
  }
  if (cmd.key === undefined) throw new HttpError(400, { detail: 'Поле «command_id» обязательно для команды завода.', field: 'command_id' });
  return applyKeyedCommand(ctx, {
    resource: cmd.resource,
    action: ACTION,
    scope: { actor: scope.user, organization: scope.organization, site: scope.site },
    key: cmd.key,
    body: ctx.body,
    target: cmd.target,
    targetId: cmd.targetId,
    status: 200,
    apply: () => ({ result: asRejection(cmd.apply) }),
  });
}

export function registerHoldRoutes(app: App): void {
  const db = app.db;
  registerReceiptRoute(app, 'stock-holds', '/api/stock-holds/');
  registerReceiptRoute(app, 'procurement-needs', '/api/procurement-needs/');

  app.route('POST', '/api/procurement-needs/refresh/', (ctx) => {
    const s = writeScope(ctx);
    const input = parse(needsRefreshInput, ctx.body);
    if (!s.canManage) throw forbidden('Пересчёт потребностей недоступен.');
    return run(ctx, s, {
      resource: 'procurement-needs', key: input.command_id, target: { operation: 'refresh', warehouse: null, item: null, hold: null },
      targetId: s.site ?? 0, apply: () => refreshNeeds(db, s),
    }, () => 200);
  });

  app.route('POST', '/api/stock-holds/', (ctx) => {
    const s = writeScope(ctx);
    const input = parse(holdCreateInput, ctx.body);
    if (input.command_id !== undefined && input.command_id !== input.idempotency_key) {
      throw new HttpError(400, { detail: 'Поля «command_id» и «idempotency_key» должны совпадать.', field: 'command_id' });
    }
    let created = true;
    return run(ctx, s, {
      resource: 'stock-holds', key: input.command_id, target: { operation: 'create', warehouse: input.warehouse, item: input.item, hold: null },
      targetId: input.warehouse,
      apply: () => {
        const r = createHold(db, s, input);
        created = r.created;
        return r.hold;
      },
    }, () => (created ? 201 : 200));
  });

  for (const operation of ['decide', 'dispose'] as const) {
    app.route('POST', new RegExp(`^/api/stock-holds/([1-9][0-9]{0,15})/${operation}/$`), (ctx) => {
      const s = stockScope(ctx);
      const id = Number(ctx.params[0]);
      const hold = db.prepare('SELECT warehouse_id, item_id FROM stock_holds WHERE id = ? AND organization_id = ?').get(id, s.organization) as
        | { warehouse_id: number; item_id: number }
        | undefined;
      const target = { operation, warehouse: hold?.warehouse_id ?? null, item: hold?.item_id ?? null, hold: id };
      if (operation === 'decide') {
        const input = parse(holdDecideInput, ctx.body);
        return run(ctx, s, { resource: 'stock-holds', key: input.command_id, target, targetId: id, apply: () => decideHold(db, s, id, input) }, () => 200);
      }
      const input = parse(holdDisposeInput, ctx.body);
      return run(ctx, s, { resource: 'stock-holds', key: input.command_id, target, targetId: id, apply: () => disposeHold(db, s, id, input) }, () => 200);
    });
  }
}
