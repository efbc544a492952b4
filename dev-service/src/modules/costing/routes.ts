import type { App } from '../../http/server.ts';
import { registerResource, type ResourceSpec } from '../../http/resource.ts';

export const resources: ResourceSpec[] = [
  {
    path: '/api/order-cost-snapshots/',
    table: 'order_cost_snapshots',
    columns: ['order_number', 'material_cost', 'labor_cost', 'taken_at'],
    orderBy: 'taken_at DESC, id',
    site: true,
  },
  {
    path: '/api/labor-cost-rates/',
    table: 'labor_cost_rates',
    columns: ['category', 'rate_per_hour', 'valid_from'],
    orderBy: 'category',
  },
];

export function register(app: App): void {
  for (const spec of resources) registerResource(app, spec);
}
