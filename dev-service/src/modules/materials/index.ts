import type { ServiceModule } from '../types.ts';
import { registerMaterials } from './routes.ts';
import { migrations } from './schema.ts';
import { seedMaterials } from './seed.ts';

export const materials: ServiceModule = {
  name: 'materials',
  migrations,
  register: registerMaterials,
  seedDemo: seedMaterials,
  demoUsers: [{ username: 'site-storekeeper', display_name: 'Тимур Галиев', description: 'кладовщик одного завода (Завод №1)' }],
};
