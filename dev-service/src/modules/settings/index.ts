import type { ServiceModule } from '../types.ts';
import { register } from './routes.ts';
import { migrations } from './schema.ts';
import { seedDemo } from './seed.ts';

export const settings: ServiceModule = { name: 'settings', migrations, register, seedDemo };
