import type { ServiceModule } from '../types.ts';
import { registerPlanning } from './routes.ts';
import { planningMigrations } from './schema.ts';
import { seedPlanning } from './seed.ts';

export const planningModule: ServiceModule = {
  name: 'planning',
  migrations: planningMigrations,
  register: registerPlanning,
  seedDemo: seedPlanning,
};
