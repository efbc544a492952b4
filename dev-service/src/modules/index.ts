import { planningModule } from './planning/index.ts';
import type { ServiceModule } from './types.ts';

/**
 * Every work module of the service, in dependency order: a module may use the
 * tables of the modules listed before it. Migrations, routes and demo seeds
 * are taken from here.
 */
export const serviceModules: ServiceModule[] = [planningModule];
