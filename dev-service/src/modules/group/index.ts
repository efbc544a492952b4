import type { ServiceModule } from '../types.ts';
import { register } from './routes.ts';

export const group: ServiceModule = { name: 'group', migrations: [], register };
