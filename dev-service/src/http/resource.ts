// A plain organisation-owned collection: paged list, one record, and optionally creation with a declared
// input schema. Table and column names come from the module's code, never from the request.

import { badRequest, HttpError } from './errors.ts';
import { paged } from './paging.ts';
import type { App, Ctx } from './server.ts';
import { requireObject } from './validate.ts';
import { organizationOf, siteOf } from '../routes/scope.ts';

export type FieldSpec =
  | { name: string; kind: 'text'; max: number; optional?: boolean }
  | { name: string; kind: 'date'; optional?: boolean }
  | { name: string; kind: 'choice'; values: string[]; optional?: boolean };

export interface ResourceSpec {
  /** Service path with its trailing slash, e.g. "/api/work-standards/". */
  path: string;
  table: string;
  /** Columns returned besides id, organization and (with `site`) site. */
  columns: string[];
  orderBy: string;
  /** Rows carry a site_id; the list takes the optional "site" filter. */
  site?: boolean;
  /** Fields a POST may set; without it the collection is read-only. */
  create?: { fields: FieldSpec[]; defaults?: Record<string, string | number> };
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

/** The body checked against the declared fields; unknown members are refused. */
export function validateFields(body: unknown, fields: FieldSpec[]): Record<string, string | null> {
  const o = requireObject(body);
  const known = new Set(fields.map((f) => f.name));
  const unknown = Object.keys(o).filter((k) => !known.has(k) && k !== 'organization' && k !== 'site');
  if (unknown.length > 0) throw badRequest(`Неизвестные поля: ${unknown.join(', ')}.`);
  const out: Record<string, string | null> = {};
  for (const f of fields) {
    const v = o[f.name];
    if (v === undefined || v === null || v === '') {
      if (!f.optional) throw badRequest(`Поле «${f.name}» обязательно.`, { field: f.name });
      out[f.name] = null;
      continue;
    }
    if (typeof v !== 'string') throw badRequest(`Поле «${f.name}»: ожидается строка.`, { field: f.name });
    if (f.kind === 'text') {
      if (v.trim() === '') throw badRequest(`Поле «${f.name}» не может быть пустым.`, { field: f.name });
      if (v.length > f.max) throw badRequest(`Поле «${f.name}» слишком длинное.`, { field: f.name });
    } else if (f.kind === 'date') {
      if (!DATE.test(v) || Number.isNaN(Date.parse(`${v}T00:00:00Z`)) || new Date(`${v}T00:00:00Z`).toISOString().slice(0, 10) !== v) {
        throw badRequest(`Поле «${f.name}»: ожидается дата ГГГГ-ММ-ДД.`, { field: f.name });
      }
    } else if (!f.values.includes(v)) {
      throw badRequest(`Поле «${f.name}»: недопустимое значение.`, { field: f.name });
    }
    out[f.name] = v;
  }
  return out;
}

function select(spec: ResourceSpec): string {
  const cols = ['id', 'organization_id AS organization', ...(spec.site ? ['site_id AS site'] : []), ...spec.columns];
  return `SELECT ${cols.join(', ')} FROM ${spec.table}`;
}

export function registerResource(app: App, spec: ResourceSpec): void {
  const list = (ctx: Ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const site = spec.site ? siteOf(ctx, org) : null;
    const where = spec.site ? 'WHERE organization_id = ? AND (? IS NULL OR site_id = ?)' : 'WHERE organization_id = ?';
    const args = spec.site ? [org, site, site] : [org];
    return {
      body: paged(
        ctx,
        () => (app.db.prepare(`SELECT COUNT(*) AS n FROM ${spec.table} ${where}`).get(...args) as { n: number }).n,
        (limit, offset) => app.db.prepare(`${select(spec)} ${where} ORDER BY ${spec.orderBy} LIMIT ? OFFSET ?`).all(...args, limit, offset),
      ),
    };
  };
  app.route('GET', spec.path, list);

  const one = new RegExp(`^${spec.path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}([1-9][0-9]{0,15})/$`);
  app.route('GET', one, (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const row = app.db.prepare(`${select(spec)} WHERE id = ? AND organization_id = ?`).get(Number(ctx.params[0]), org);
    if (!row) throw new HttpError(404, { detail: 'Запись не найдена.' });
    return { body: row };
  });

  const create = spec.create;
  if (!create) return;
  app.route('POST', spec.path, (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const site = spec.site ? siteOf(ctx, org) : null;
    if (spec.site && site === null) throw badRequest('Укажите завод: параметр site.');
    const values = { ...create.defaults, ...validateFields(ctx.body, create.fields) };
    const names = ['organization_id', ...(spec.site ? ['site_id'] : []), ...Object.keys(values)];
    const args = [org, ...(spec.site ? [site] : []), ...Object.values(values)];
    const id = Number(
      app.db.prepare(`INSERT INTO ${spec.table} (${names.join(', ')}) VALUES (${names.map(() => '?').join(', ')})`).run(...args)
        .lastInsertRowid,
    );
    return { status: 201, body: app.db.prepare(`${select(spec)} WHERE id = ?`).get(id) };
  });
}
