import type { App } from '../../http/server.ts';
import { registerResource, type ResourceSpec } from '../../http/resource.ts';

export const resources: ResourceSpec[] = [
  {
    path: '/api/oee-samples/',
    table: 'oee_samples',
    columns: ['work_center', 'day', 'availability', 'performance', 'quality'],
    orderBy: 'day DESC, work_center',
    site: true,
  },
  {
    path: '/api/five-s-audits/',
    table: 'five_s_audits',
    columns: ['area', 'day', 'score'],
    orderBy: 'day DESC, area',
    site: true,
  },
];

export function register(app: App): void {
  for (const spec of resources) registerResource(app, spec);
}
