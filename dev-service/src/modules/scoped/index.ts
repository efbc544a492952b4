import type { ServiceModule } from '../types.ts';
import { register } from './routes.ts';

export const scoped: ServiceModule = { name: 'scoped', migrations: [], register };
