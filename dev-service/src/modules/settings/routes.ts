import type { App } from '../../http/server.ts';
import { badRequest } from '../../http/errors.ts';
import { registerResource, type ResourceSpec } from '../../http/resource.ts';
import { organizationOf, siteOf } from '../../routes/scope.ts';

export const resources: ResourceSpec[] = [
  {
    path: '/api/feature-flags/',
    table: 'feature_flags',
    columns: ['key', 'label', 'enabled'],
    orderBy: 'id',
  },
  {
    path: '/api/onec-api-connections/',
    table: 'onec_api_connections',
    columns: ['name', 'base_url', 'status'],
    orderBy: 'name',
  },
];

export function register(app: App): void {
  registerSitePolicy(app);
  for (const spec of resources) registerResource(app, spec);
}

/** The organisation's feature switches as they apply to one of its plants, read-only. */
export function registerSitePolicy(app: App): void {
  app.route('GET', '/api/feature-flags/site-policy/', (ctx) => {
    const org = organizationOf(ctx, ctx.auth());
    const site = siteOf(ctx, org);
    if (site === null) throw badRequest('Укажите завод: параметр site.');
    const flags = app.db
      .prepare('SELECT id, organization_id AS organization, key, label, enabled FROM feature_flags WHERE organization_id = ? ORDER BY id')
      .all(org) as { enabled: number }[];
    return {
      body: {
        organization: org,
        site,
        policy_scope: 'organization',
        read_only: true,
        can_configure: false,
        flags: flags.map((f) => ({ ...f, enabled: f.enabled === 1 })),
      },
    };
  });
}
