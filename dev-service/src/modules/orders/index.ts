import type { ServiceModule } from '../types.ts';
import { registerOrders } from './routes.ts';
import { ordersMigrations } from './schema.ts';
import { seedOrders } from './seed.ts';

export const orders: ServiceModule = {
  name: 'orders',
  migrations: ordersMigrations,
  register: registerOrders,
  seedDemo: seedOrders,
};
