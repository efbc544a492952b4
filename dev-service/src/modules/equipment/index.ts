import type { ServiceModule } from '../types.ts';
import { registerEquipment } from './routes.ts';
import { migrations } from './schema.ts';
import { seedEquipment } from './seed.ts';

export const equipment: ServiceModule = { name: 'equipment', migrations, register: registerEquipment, seedDemo: seedEquipment };
