import type { ServiceModule } from '../types.ts';
import { register } from './routes.ts';
import { migrations } from './schema.ts';
import { seedDemo } from './seed.ts';

export const lean: ServiceModule = { name: 'lean', migrations, register, seedDemo };
