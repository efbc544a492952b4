import type { App } from '../../http/server.ts';
import { registerResource, type ResourceSpec } from '../../http/resource.ts';

export const resources: ResourceSpec[] = [
  {
    path: '/api/work-standards/',
    table: 'work_standards',
    columns: ['title', 'version', 'status', 'published_at'],
    orderBy: 'title, id',
  },
];

export function register(app: App): void {
  for (const spec of resources) registerResource(app, spec);
}
