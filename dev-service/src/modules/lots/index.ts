import type { ServiceModule } from '../types.ts';
import { registerLots } from './routes.ts';
import { lotsMigrations } from './schema.ts';
import { seedLots } from './seed.ts';

export const lots: ServiceModule = {
  name: 'lots',
  migrations: lotsMigrations,
  register: registerLots,
  seedDemo: seedLots,
};
