import type { ServiceModule } from './types.ts';
import { equipment } from './equipment/index.ts';
import { wip } from './wip/index.ts';

/**
 * Every work module of the service, in dependency order: a module may use the
 * tables of the modules listed before it. Migrations, routes and demo seeds
 * are taken from here.
 */
export const serviceModules: ServiceModule[] = [wip, equipment];
