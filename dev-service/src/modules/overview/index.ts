import type { ServiceModule } from '../types.ts';
import { register } from './routes.ts';

export const overview: ServiceModule = { name: 'overview', migrations: [], register };
