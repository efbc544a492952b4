import type { ServiceModule } from '../types.ts';
import { registerWip } from './routes.ts';
import { migrations } from './schema.ts';
import { seedWip } from './seed.ts';

export const wip: ServiceModule = { name: 'wip', migrations, register: registerWip, seedDemo: seedWip };
