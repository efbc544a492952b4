import { company } from './company/index.ts';
import { costing } from './costing/index.ts';
import { group } from './group/index.ts';
import { improvements } from './improvements/index.ts';
import { lean } from './lean/index.ts';
import { materials } from './materials/index.ts';
import { onboarding } from './onboarding/index.ts';
import { orders } from './orders/index.ts';
import { overview } from './overview/index.ts';
import { planningModule } from './planning/index.ts';
import { scoped } from './scoped/index.ts';
import { settings } from './settings/index.ts';
import { siteStock } from './site-stock/index.ts';
import { skills } from './skills/index.ts';
import { standards } from './standards/index.ts';
import { tasks } from './tasks/index.ts';
import { techCards } from './tech-cards/index.ts';
import type { ServiceModule } from './types.ts';
import { equipment } from './equipment/index.ts';
import { wip } from './wip/index.ts';
import { lots } from './lots/index.ts';
import { worker } from './worker/index.ts';
import { workerTasks } from './worker-tasks/index.ts';

/**
 * Every work module of the service, in dependency order: a module may use the
 * tables of the modules listed before it. Migrations, routes and demo seeds
 * are taken from here.
 */
export const serviceModules: ServiceModule[] = [
  settings, company, overview, onboarding, group, scoped, standards, skills, tasks, improvements, lean, costing,
  materials, siteStock, techCards, wip, equipment, planningModule, orders,
  lots, worker, workerTasks,
];
