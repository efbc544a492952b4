import type { ServiceModule } from '../types.ts';
import { register } from './routes.ts';

export const siteStock: ServiceModule = { name: 'site-stock', migrations: [], register };
