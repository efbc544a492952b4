import type { ServiceModule } from '../types.ts';
import { registerTechCards } from './routes.ts';
import { migrations } from './schema.ts';
import { seedTechCards } from './seed.ts';

export const techCards: ServiceModule = {
  name: 'tech-cards',
  migrations,
  register: registerTechCards,
  seedDemo: seedTechCards,
};
