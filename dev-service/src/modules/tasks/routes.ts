import type { App } from '../../http/server.ts';
import { registerResource, type ResourceSpec } from '../../http/resource.ts';

export const resources: ResourceSpec[] = [
  {
    path: '/api/workplace-tasks/',
    table: 'workplace_tasks',
    columns: ['title', 'assignee', 'due_date', 'status'],
    orderBy: 'due_date IS NULL, due_date, id',
    create: {
      fields: [
        { name: 'title', kind: 'text', max: 200 },
        { name: 'assignee', kind: 'text', max: 120, optional: true },
        { name: 'due_date', kind: 'date', optional: true },
      ],
    },
  },
];

export function register(app: App): void {
  for (const spec of resources) registerResource(app, spec);
}
