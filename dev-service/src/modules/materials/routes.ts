import { badRequest, forbidden, notFound } from '../../http/errors.ts';
import { paged } from '../../http/paging.ts';
import type { App, Ctx, Reply } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { requireRead, stockScope, writeScope, type StockScope } from './access.ts';
import { registerHoldRoutes } from './holdRoutes.ts';
import { availability } from './availability.ts';
import { HOLD_SELECT, holdAnswer, readHold } from './holds.ts';
import { inventoryInput, parse, postingInput, relocationInput, transferInput } from './inputs.ts';
import { listNeeds } from './needs.ts';
import { warehouseOf } from './places.ts';
import { formatMilli } from './quantity.ts';
import { countInventory, finishedLots, MOVEMENT_SELECT, movementAnswer, postMovement, relocate, transfer } from './rules.ts';

const count = (ctx: Ctx, sql: string, args: unknown[]) => () => (ctx.app.db.prepare(sql).get(...args) as { n: number }).n;

/** A whole list computed at once, answered page by page like every other list. */
function pagedArray<T>(ctx: Ctx, rows: T[]) {
  return paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit));
}

function postingScope(ctx: Ctx): StockScope {
  const scope = writeScope(ctx);
  if (!scope.canPost) throw forbidden('Нет права проводить складские операции.');
  return scope;
}

const created = (isNew: boolean, body: unknown): Reply => ({ status: isNew ? 201 : 200, body });

function idFilter(ctx: Ctx, name: string): number | null {
  const text = ctx.url.searchParams.get(name);
  if (text === null) return null;
  const id = parseId(text);
  if (id === null) throw badRequest(`Параметр ${name}: ожидается положительный номер.`);
  return id;
}

export function registerMaterials(app: App): void {
  const db = app.db;

  app.route('GET', '/api/warehouses/workspace/', (ctx) => {
    const s = stockScope(ctx);
    const flags = { can_read_warehouse: s.canRead, can_manage_warehouse: s.canManage, can_post: s.canPost, can_transfer: s.canPost };
    return { body: s.site === null ? { organization: s.organization, ...flags } : { organization: s.organization, site: s.site, ...flags } };
  });

  app.route('GET', '/api/warehouses/', (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    const from = 'FROM warehouses w JOIN sites t ON t.id = w.site_id WHERE t.organization_id = ? AND (? IS NULL OR w.site_id = ?)';
    const args = [s.organization, s.site, s.site];
    return {
      body: paged(ctx, count(ctx, `SELECT COUNT(*) AS n ${from}`, args), (limit, offset) =>
        db.prepare(`SELECT w.id, t.organization_id AS organization, w.site_id AS site, w.name, w.code ${from} ORDER BY w.id LIMIT ? OFFSET ?`).all(...args, limit, offset)),
    };
  });

  app.route('GET', '/api/warehouse-bins/', (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    const from = `FROM warehouse_bins b JOIN warehouses w ON w.id = b.warehouse_id JOIN sites t ON t.id = w.site_id
                  WHERE t.organization_id = ? AND (? IS NULL OR w.site_id = ?)`;
    const args = [s.organization, s.site, s.site];
    return {
      body: paged(ctx, count(ctx, `SELECT COUNT(*) AS n ${from}`, args), (limit, offset) =>
        (db.prepare(`SELECT b.id, b.warehouse_id AS warehouse, b.parent_id AS parent, b.code, b.name, b.is_active,
                            NOT EXISTS (SELECT 1 FROM warehouse_bins c WHERE c.parent_id = b.id) AS is_leaf
                       ${from} ORDER BY b.id LIMIT ? OFFSET ?`).all(...args, limit, offset) as Record<string, unknown>[])
          .map((b) => ({ ...b, is_active: b.is_active === 1, is_leaf: b.is_leaf === 1 }))),
    };
  });

  app.route('GET', '/api/stock-items/', (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    const from = 'FROM stock_items WHERE organization_id = ? AND (? IS NULL OR site_id IS NULL OR site_id = ?)';
    const args = [s.organization, s.site, s.site];
    return {
      body: paged(ctx, count(ctx, `SELECT COUNT(*) AS n ${from}`, args), (limit, offset) =>
        (db.prepare(`SELECT id, organization_id AS organization, site_id AS site, catalog_item_id AS product, code, name, unit, is_active ${from} ORDER BY id LIMIT ? OFFSET ?`)
          .all(...args, limit, offset) as Record<string, unknown>[]).map((i) => ({ ...i, is_active: i.is_active === 1 }))),
    };
  });

  const suppliers = (s: StockScope) =>
    (db.prepare('SELECT id, name, inn, is_active FROM suppliers WHERE organization_id = ? ORDER BY name, id').all(s.organization) as
      { id: number; name: string; inn: string | null; is_active: number }[])
      .map((r) => ({ ...r, is_active: r.is_active === 1 }));
  app.route('GET', '/api/suppliers/', (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    return { body: pagedArray(ctx, suppliers(s).map((r) => ({ ...r, organization: s.organization }))) };
  });
  app.route('GET', '/api/warehouses/supplier-options/', (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    const results = suppliers(s).filter((r) => r.is_active).map(({ id, name }) => ({ id, name, is_active: true }));
    return { body: { organization: s.organization, site: s.site, results } };
  });

  app.route('GET', '/api/stock-balances/availability/', (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    return { body: availability(db, s, app.now()) };
  });

  app.route('GET', '/api/stock-movements/finished-receipt-candidates/', (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    const w = idFilter(ctx, 'warehouse');
    const item = idFilter(ctx, 'item');
    if (w === null || item === null) throw badRequest('Укажите склад и позицию: параметры warehouse и item.');
    const lots = finishedLots(db, warehouseOf(db, s, w), item);
    return {
      body: lots.map((l) => ({ id: l.id, order: l.order_id, order_number: l.order_number, item: l.item_id, lot_code: l.code, remaining_qty: formatMilli(l.remaining_milli), unit: l.unit })),
    };
  });

  app.route('GET', '/api/stock-movements/', (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    // Only the filters asked for go into the query, so it walks the (organisation, id) index in order.
    const where = ['m.organization_id = ?'];
    const args: unknown[] = [s.organization];
    const filter = (sql: string, value: unknown) => {
      if (value === null) return;
      where.push(sql);
      args.push(value);
    };
    filter('m.warehouse_id IN (SELECT id FROM warehouses WHERE site_id = ?)', s.site);
    filter('m.kind = ?', ctx.url.searchParams.get('kind'));
    filter('m.item_id = ?', idFilter(ctx, 'item'));
    filter('m.order_id = ?', idFilter(ctx, 'order'));
    filter('m.warehouse_id = ?', idFilter(ctx, 'warehouse'));
    const from = `FROM stock_movements m WHERE ${where.join(' AND ')}`;
    return {
      body: paged(ctx, count(ctx, `SELECT COUNT(*) AS n ${from}`, args), (limit, offset) => {
        // The page's ids first (offset over the index alone), then their rows with names.
        const ids = (db.prepare(`SELECT m.id ${from} ORDER BY m.id DESC LIMIT ? OFFSET ?`).all(...args, limit, offset) as { id: number }[]).map((r) => r.id);
        if (ids.length === 0) return [];
        const rows = db.prepare(`${MOVEMENT_SELECT} WHERE m.id IN (${ids.map(() => '?').join(',')}) ORDER BY m.id DESC`).all(...ids);
        return (rows as Record<string, unknown>[]).map(movementAnswer);
      }),
    };
  });

  app.route('GET', '/api/procurement-needs/', (ctx) => {
    const s = stockScope(ctx);
    return { body: pagedArray(ctx, listNeeds(db, s)) };
  });

  app.route('GET', '/api/stock-holds/', (ctx) => {
    const s = stockScope(ctx);
    const from = `FROM stock_holds h JOIN warehouses w ON w.id = h.warehouse_id WHERE h.organization_id = ? AND (? IS NULL OR w.site_id = ?)`;
    const args = [s.organization, s.site, s.site];
    return {
      body: paged(ctx, count(ctx, `SELECT COUNT(*) AS n ${from}`, args), (limit, offset) =>
        (db.prepare(`${HOLD_SELECT} WHERE h.organization_id = ? AND (? IS NULL OR w.site_id = ?) ORDER BY h.id DESC LIMIT ? OFFSET ?`)
          .all(...args, limit, offset) as Record<string, unknown>[]).map((h) => holdAnswer(h, s))),
    };
  });

  // Single records for the fresh reads that confirm a command.
  app.route('GET', /^\/api\/stock-holds\/([1-9][0-9]{0,15})\/$/, (ctx) => ({ body: readHold(db, stockScope(ctx), Number(ctx.params[0])) }));
  app.route('GET', /^\/api\/stock-movements\/([1-9][0-9]{0,15})\/$/, (ctx) => {
    const s = stockScope(ctx);
    requireRead(s);
    const row = db
      .prepare(`${MOVEMENT_SELECT} WHERE m.id = ? AND m.organization_id = ? AND (? IS NULL OR w.site_id = ?)`)
      .get(Number(ctx.params[0]), s.organization, s.site, s.site) as Record<string, unknown> | undefined;
    if (!row) throw notFound('Движение не найдено.');
    return { body: movementAnswer(row) };
  });

  // The order list (GET /api/orders/) is the plan module's; it answers stock readers as well.

  // Stock operations: each keyed by its idempotency key, so a repeat answers the first result.
  app.route('POST', '/api/stock-movements/post/', (ctx) => {
    const s = postingScope(ctx);
    const r = postMovement(db, s, parse(postingInput, ctx.body));
    return created(r.created, r.movement);
  });
  app.route('POST', '/api/address-transfers/', (ctx) => {
    const s = postingScope(ctx);
    const r = relocate(db, s, parse(relocationInput, ctx.body));
    return created(r.created, r.answer);
  });
  app.route('POST', '/api/stock-transfers/', (ctx) => {
    const s = postingScope(ctx);
    const r = transfer(db, s, parse(transferInput, ctx.body));
    return created(r.created, r.answer);
  });
  app.route('POST', '/api/inventory-counts/', (ctx) => {
    const s = postingScope(ctx);
    const r = countInventory(db, s, parse(inventoryInput, ctx.body));
    return created(r.created, r.answer);
  });

  registerHoldRoutes(app);
}
