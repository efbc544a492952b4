import type { ServiceModule } from '../types.ts';
import { register } from './routes.ts';
import { migrations } from './schema.ts';
import { seedDemo } from './seed.ts';

export const standards: ServiceModule = { name: 'standards', migrations, register, seedDemo };
