import type { App } from '../../http/server.ts';
import { registerResource, type ResourceSpec } from '../../http/resource.ts';

export const resources: ResourceSpec[] = [
  {
    path: '/api/skills/',
    table: 'skills',
    columns: ['name', 'category', 'holders'],
    orderBy: 'category, name',
  },
  {
    path: '/api/training-courses/',
    table: 'training_courses',
    columns: ['title', 'hours', 'version'],
    orderBy: 'title',
  },
];

export function register(app: App): void {
  for (const spec of resources) registerResource(app, spec);
}
