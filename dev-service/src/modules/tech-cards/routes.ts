import { bodyHash } from '../../http/canonical.ts';
import { HttpError, badRequest, notFound } from '../../http/errors.ts';
import { paged } from '../../http/paging.ts';
import { applyKeyedCommand, findReceipt, registerReceiptRoute } from '../../http/receipts.ts';
import type { App, Ctx } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { cardScope, requireWrite, type CardScope } from './access.ts';
import { applyMoves, proposals } from './balance.ts';
import { CARD_SELECT, cardAnswer, materialNorms, qualityGates, stepTimes, type CardRow } from './cards.ts';
import {
  balanceInput, cardInput, materialDeleteInput, materialInput, parse, stepChangeInput, stepCreateInput, stepDeleteInput, versionInput, visibilityInput, workElementInput,
} from './inputs.ts';
import { addMaterial, addWorkElement, changeStep, removeMaterial, createCard, createStep, deleteStep, mutationState, transition, visibleCard } from './rules.ts';
import { createVersion } from './versions.ts';
import { setVisibility, visibilityAnswer } from './visibility.ts';

const STATUSES = ['draft', 'review', 'published', 'archived'];
/** Card rows of a list carry no steps, so a catalogue of 10,000 cards is read in ten pages. */
export const CARD_PAGE_MAX = 1000;

function idParam(ctx: Ctx, name: string, required = false): number | null {
  const text = ctx.url.searchParams.get(name);
  if (text === null) {
    if (required) throw badRequest(`Укажите параметр ${name}.`);
    return null;
  }
  const id = parseId(text);
  if (id === null) throw badRequest(`Параметр ${name}: ожидается положительный номер.`);
  return id;
}

const now = (ctx: Ctx) => new Date(ctx.app.now()).toISOString();
const pathId = (ctx: Ctx) => Number(ctx.params[0]);

/** Changes need the rights the card reports; plant cards also the plant's catalogue purpose (checked by the scope). */
function writer(ctx: Ctx): CardScope {
  const scope = cardScope(ctx);
  requireWrite(scope);
  return scope;
}

export function registerTechCards(app: App): void {
  const db = app.db;
  // SQLite's lower() folds ASCII only; product search must fold Cyrillic too.
  db.function('tc_fold', { deterministic: true }, (text: unknown) => (typeof text === 'string' ? text.toLowerCase() : null));

  app.route('GET', '/api/products/', (ctx) => {
    const s = cardScope(ctx);
    const search = (ctx.url.searchParams.get('search') ?? '').trim().toLowerCase();
    const supply = ctx.url.searchParams.get('supply_type');
    if (supply !== null && supply !== 'make' && supply !== 'buy') throw badRequest('Параметр supply_type: make или buy.');
    const only = idParam(ctx, 'id');
    const where = `WHERE organization_id = ? AND kind IN ('product','assembly','part','purchased')
                   AND (? = '' OR instr(tc_fold(code), ?) > 0 OR instr(tc_fold(name), ?) > 0) AND (? IS NULL OR supply_type = ?) AND (? IS NULL OR id = ?)`;
    const args = [s.organization, search, search, search, supply, supply, only, only];
    return {
      body: paged(ctx, () => (db.prepare(`SELECT COUNT(*) AS n FROM items ${where}`).get(...args) as { n: number }).n, (limit, offset) =>
        db.prepare(`SELECT id, organization_id AS organization, code, name, unit, kind, supply_type FROM items ${where}
                    ORDER BY code, id LIMIT ? OFFSET ?`).all(...args, limit, offset)),
    };
  });

  app.route('GET', '/api/tech-cards/', (ctx) => {
    const s = cardScope(ctx);
    const product = idParam(ctx, 'product');
    const code = ctx.url.searchParams.get('code');
    const status = ctx.url.searchParams.get('status');
    if (status !== null && !STATUSES.includes(status)) throw badRequest('Параметр status: draft, review, published или archived.');
    // Plant scope: the plant's own cards and the organisation masters opened to it.
    const place = s.site === null
      ? 'c.site_id IS NULL AND ? IS NULL AND ? IS NULL AND ? IS NULL'
      : `(c.site_id = ? OR (? IS NOT NULL AND c.site_id IS NULL AND EXISTS
           (SELECT 1 FROM tech_card_site_visibility v WHERE v.tech_card_id = c.id AND v.site_id = ?)))`;
    const where = `WHERE c.organization_id = ? AND ${place}
                   AND (? IS NULL OR c.product_id = ?) AND (? IS NULL OR c.code = ?) AND (? IS NULL OR c.status = ?)`;
    const args = [s.organization, s.site, s.site, s.site, product, product, code, code, status, status];
    return {
      body: paged(ctx, () => (db.prepare(`SELECT COUNT(*) AS n FROM tech_cards c ${where}`).get(...args) as { n: number }).n, (limit, offset) =>
        {
          const rows = db.prepare(`${CARD_SELECT} ${where} ORDER BY c.product_id, c.version DESC, c.id LIMIT ? OFFSET ?`).all(...args, limit, offset) as CardRow[];
          const times = stepTimes(db, rows.map((c) => c.id));
          return rows.map((c) => cardAnswer(db, c, s, false, times.get(c.id)));
        }, { maxPageSize: CARD_PAGE_MAX }),
    };
  });

  app.route('POST', '/api/tech-cards/', (ctx) => {
    const s = writer(ctx);
    const input = parse(cardInput, ctx.body);
    return { status: 201, body: createCard(db, s, input, now(ctx)) };
  });

  app.route('GET', /^\/api\/tech-cards\/(\d+)\/$/, (ctx) => {
    const s = cardScope(ctx);
    return { body: cardAnswer(db, visibleCard(db, s, pathId(ctx)), s) };
  });

  for (const action of ['submit', 'publish'] as const) {
    app.route('POST', new RegExp(`^/api/tech-cards/(\\d+)/${action}/$`), (ctx) => {
      const s = writer(ctx);
      return { body: transition(db, s, pathId(ctx), action, now(ctx)) };
    });
  }

  // New versions: applied once per command_id; the result is read again under version-commands/.
  app.route('POST', /^\/api\/tech-cards\/(\d+)\/new-version\/$/, (ctx) => {
    const s = writer(ctx);
    const source = visibleCard(db, s, pathId(ctx));
    const input = parse(versionInput, ctx.body);
    return applyKeyedCommand(ctx, {
      resource: 'tech-card-versions',
      action: 'tech_card_version',
      scope: { actor: s.user, organization: s.organization, site: s.site },
      key: input.command_id,
      body: ctx.body,
      target: { source_card: source.id, mode: input.mode },
      targetId: source.id,
      status: 201,
      apply: () => createVersion(db, s, source, input, bodyHash(ctx.body), now(ctx)),
    });
  });
  app.route('GET', /^\/api\/tech-cards\/(\d+)\/version-commands\/([0-9a-f-]+)\/$/, (ctx) => {
    const s = cardScope(ctx);
    const receipt = findReceipt(db, 'tech-card-versions', ctx.params[1]);
    if (!receipt || receipt.actor_id !== s.user || receipt.organization_id !== s.organization || receipt.site_id !== s.site ||
        receipt.target_id !== pathId(ctx)) {
      throw notFound('Команда версии не найдена.');
    }
    return { body: receipt };
  });

  app.route('GET', /^\/api\/tech-cards\/(\d+)\/site-references\/$/, (ctx) => {
    const s = cardScope(ctx);
    if (ctx.url.searchParams.get('resource') !== 'products') throw badRequest('Параметр resource: products.');
    const card = visibleCard(db, s, pathId(ctx));
    const product = db.prepare('SELECT id, code, name, unit, supply_type FROM items WHERE id = ?').get(card.product_id);
    return { body: { card: card.id, site: s.site, resource: 'products', results: [product] } };
  });

  // Visibility of an organisation master to plants.
  const master = (ctx: Ctx) => {
    const s = cardScope(ctx);
    if (s.site !== null) throw badRequest('Видимость задаётся в контуре предприятия, без параметра site.');
    return { s, card: visibleCard(db, s, pathId(ctx)) };
  };
  app.route('GET', /^\/api\/tech-cards\/(\d+)\/site-visibility\/$/, (ctx) => {
    const { s, card } = master(ctx);
    const key = ctx.url.searchParams.get('command_id');
    if (key !== null) {
      const receipt = findReceipt(db, 'tech-card-visibility', key);
      if (!receipt || receipt.actor_id !== s.user || receipt.organization_id !== s.organization || receipt.target_id !== card.id) {
        throw notFound('Квитанция видимости не найдена.');
      }
      return { body: receipt };
    }
    return { body: visibilityAnswer(db, card, s.canManageVisibility) };
  });
  app.route('POST', /^\/api\/tech-cards\/(\d+)\/site-visibility\/$/, (ctx) => {
    const { s, card } = master(ctx);
    if (!s.canManageVisibility) throw new HttpError(403, { detail: 'Нет права открывать мастер заводам.' });
    const input = parse(visibilityInput, ctx.body);
    if (input.organization !== s.organization) throw badRequest('Предприятие в теле запроса не совпадает с выбранным.', { field: 'organization' });
    return applyKeyedCommand(ctx, {
      resource: 'tech-card-visibility',
      action: 'tech_card_site_visibility',
      scope: { actor: s.user, organization: s.organization, site: null },
      key: input.command_id,
      body: ctx.body,
      target: { card: card.id },
      targetId: card.id,
      apply: () => setVisibility(db, card, input.site_ids, input.expected_revision),
    });
  });

  // Balancing.
  app.route('GET', /^\/api\/tech-cards\/(\d+)\/balance-elements\/$/, (ctx) => {
    const s = cardScope(ctx);
    const card = visibleCard(db, s, pathId(ctx));
    const qtyText = ctx.url.searchParams.get('qty') ?? '20';
    const qty = parseId(qtyText);
    if (qty === null || qty > 1_000_000) throw badRequest('Параметр qty: ожидается положительное целое число.');
    return { body: { card: card.id, revision: card.revision, qty, ...proposals(db, card.id, qty) } };
  });
  app.route('POST', /^\/api\/tech-cards\/(\d+)\/balance-elements\/$/, (ctx) => {
    const s = writer(ctx);
    if (s.site !== null) throw new HttpError(403, { detail: 'Переносы применяются в контуре предприятия.' });
    const card = visibleCard(db, s, pathId(ctx));
    const input = parse(balanceInput, ctx.body);
    return applyKeyedCommand(ctx, {
      resource: 'tech-card-balance',
      action: 'tech_card_balance',
      scope: { actor: s.user, organization: s.organization, site: null },
      key: input.idempotency_key,
      body: ctx.body,
      target: { card: card.id },
      targetId: card.id,
      apply: () => applyMoves(db, card, input.revision, input.qty, input.moves, now(ctx)),
    });
  });
  app.route('GET', /^\/api\/tech-cards\/(\d+)\/balance-commands\/([0-9a-f-]+)\/$/, (ctx) => {
    const s = cardScope(ctx);
    const receipt = findReceipt(db, 'tech-card-balance', ctx.params[1]);
    if (!receipt || receipt.actor_id !== s.user || receipt.organization_id !== s.organization || receipt.target_id !== pathId(ctx)) {
      throw notFound('Квитанция балансировки не найдена.');
    }
    return { body: receipt };
  });

  // Steps: every change is a keyed command answered with its receipt.
  registerReceiptRoute(app, 'tech-card-steps', '/api/tech-card-steps/');
  const stepScope = (s: CardScope) => ({ actor: s.user, organization: s.organization, site: s.site });
  app.route('POST', '/api/tech-card-steps/', (ctx) => {
    const s = writer(ctx);
    const input = parse(stepCreateInput, ctx.body);
    return applyKeyedCommand(ctx, {
      resource: 'tech-card-steps', action: 'step', scope: stepScope(s), key: input.command_id, body: ctx.body,
      target: { operation: 'create', tech_card: input.tech_card, step: null }, status: 201,
      apply: () => createStep(db, s, input),
    });
  });
  app.route('POST', /^\/api\/tech-card-steps\/(\d+)\/change\/$/, (ctx) => {
    const s = writer(ctx);
    const input = parse(stepChangeInput, ctx.body);
    const step = pathId(ctx);
    const card = (db.prepare('SELECT tech_card_id AS c FROM tech_card_steps WHERE id = ?').get(step) as { c: number } | undefined)?.c ?? null;
    return applyKeyedCommand(ctx, {
      resource: 'tech-card-steps', action: 'step', scope: stepScope(s), key: input.command_id, body: ctx.body,
      target: { operation: 'patch', tech_card: card, step }, targetId: step,
      apply: () => changeStep(db, s, step, input),
    });
  });
  app.route('POST', /^\/api\/tech-card-steps\/(\d+)\/delete\/$/, (ctx) => {
    const s = writer(ctx);
    const input = parse(stepDeleteInput, ctx.body);
    const step = pathId(ctx);
    const card = (db.prepare('SELECT tech_card_id AS c FROM tech_card_steps WHERE id = ?').get(step) as { c: number } | undefined)?.c ?? null;
    return applyKeyedCommand(ctx, {
      resource: 'tech-card-steps', action: 'step', scope: stepScope(s), key: input.command_id, body: ctx.body,
      target: { operation: 'delete', tech_card: card, step }, targetId: step,
      apply: () => deleteStep(db, s, step, input.expected_mutation_revision),
    });
  });
  // Places the step editor offers: work centres (with the machine kinds they have), workshops and
  // warehouses of the scope's plants.
  app.route('GET', '/api/tech-card-steps/places/', (ctx) => {
    const s = cardScope(ctx);
    const where = 's.organization_id = ? AND (? IS NULL OR s.id = ?)';
    const args = [s.organization, s.site, s.site];
    const centers = (db.prepare(`SELECT c.id, c.code, c.name, w.site_id AS site, w.id AS workshop,
        (SELECT json_group_array(kind) FROM work_center_equipment_kinds k WHERE k.work_center_id = c.id) AS kinds
        FROM work_centers c JOIN workshops w ON w.id = c.workshop_id JOIN sites s ON s.id = w.site_id WHERE ${where} ORDER BY c.code`)
      .all(...args) as { kinds: string }[]).map((c) => ({ ...c, equipment_kinds: JSON.parse(c.kinds), kinds: undefined }));
    const workshops = db.prepare(`SELECT w.id, w.code, w.name, w.site_id AS site FROM workshops w JOIN sites s ON s.id = w.site_id WHERE ${where} ORDER BY w.code`).all(...args);
    const warehouses = db.prepare(`SELECT w.id, w.code, w.name, w.site_id AS site FROM warehouses w JOIN sites s ON s.id = w.site_id WHERE ${where} ORDER BY w.code`).all(...args);
    const sites = db.prepare(`SELECT s.id, s.code, s.name FROM sites s WHERE ${where} AND s.is_active = 1 ORDER BY s.id`).all(...args);
    return { body: { organization: s.organization, site: s.site, sites, work_centers: centers, workshops, warehouses } };
  });
  app.route('GET', /^\/api\/tech-card-steps\/(\d+)\/mutation-state\/$/, (ctx) => ({ body: mutationState(db, cardScope(ctx), pathId(ctx)) }));

  app.route('POST', '/api/operation-work-elements/', (ctx) => {
    const s = writer(ctx);
    return { status: 201, body: addWorkElement(db, s, parse(workElementInput, ctx.body)) };
  });

  app.route('GET', '/api/tech-card-materials/', (ctx) => {
    const s = cardScope(ctx);
    const card = visibleCard(db, s, idParam(ctx, 'tech_card', true)!);
    const rows = materialNorms(db, card.id, card.organization_id);
    return { body: paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit)) };
  });

  // Material norms of a draft: keyed commands answered with their receipts.
  registerReceiptRoute(app, 'tech-card-materials', '/api/tech-card-materials/');
  app.route('POST', '/api/tech-card-materials/', (ctx) => {
    const s = writer(ctx);
    const input = parse(materialInput, ctx.body);
    return applyKeyedCommand(ctx, {
      resource: 'tech-card-materials', action: 'tech_card_material', scope: stepScope(s), key: input.command_id, body: ctx.body,
      target: { operation: 'create', tech_card: input.tech_card, norm: null }, status: 201,
      apply: () => addMaterial(db, s, input),
    });
  });
  app.route('POST', /^\/api\/tech-card-materials\/(\d+)\/delete\/$/, (ctx) => {
    const s = writer(ctx);
    const input = parse(materialDeleteInput, ctx.body);
    const norm = pathId(ctx);
    return applyKeyedCommand(ctx, {
      resource: 'tech-card-materials', action: 'tech_card_material', scope: stepScope(s), key: input.command_id, body: ctx.body,
      target: { operation: 'delete', tech_card: input.tech_card, norm }, targetId: norm,
      apply: () => removeMaterial(db, s, norm, input.tech_card),
    });
  });

  app.route('GET', '/api/quality-gates/', (ctx) => {
    const s = cardScope(ctx);
    const step = idParam(ctx, 'tech_step', true)!;
    const row = db.prepare('SELECT tech_card_id AS c FROM tech_card_steps WHERE id = ?').get(step) as { c: number } | undefined;
    if (!row) throw notFound('Шаг техкарты не найден.');
    visibleCard(db, s, row.c);
    const rows = qualityGates(db, step);
    return { body: paged(ctx, () => rows.length, (limit, offset) => rows.slice(offset, offset + limit)) };
  });

  app.route('GET', '/api/movement-rules/resolve/', (ctx) => {
    const s = cardScope(ctx);
    const types = ['warehouse', 'workshop', 'center'];
    const from = ctx.url.searchParams.get('from_type');
    const to = ctx.url.searchParams.get('to_type');
    if (!from || !types.includes(from) || !to || !types.includes(to)) throw badRequest('Параметры from_type и to_type: warehouse, workshop или center.');
    const fromId = idParam(ctx, 'from_id', true);
    const toId = idParam(ctx, 'to_id', true);
    const results = db.prepare(`SELECT id, site_id AS site, from_type, from_id, to_type, to_id, duration_min, distance_m, transport
                                  FROM movement_rules WHERE organization_id = ? AND from_type = ? AND from_id = ? AND to_type = ? AND to_id = ? ORDER BY id`)
      .all(s.organization, from, fromId, to, toId);
    return { body: { organization: s.organization, count: results.length, results } };
  });

}
