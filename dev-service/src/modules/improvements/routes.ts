import type { App } from '../../http/server.ts';
import { registerResource, type ResourceSpec } from '../../http/resource.ts';

export const resources: ResourceSpec[] = [
  {
    path: '/api/kaizen-ideas/',
    table: 'kaizen_ideas',
    columns: ['title', 'author', 'status', 'created_on'],
    orderBy: 'created_on DESC, id',
  },
];

export function register(app: App): void {
  for (const spec of resources) registerResource(app, spec);
}
