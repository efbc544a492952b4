import type { App } from '../../http/server.ts';
import type { ServiceModule } from '../types.ts';
import { registerAdditionalTasks } from './additional.ts';
import { registerDocuments } from './documents.ts';
import { registerMachine } from './machine.ts';
import { registerManualWorks } from './manual.ts';
import { registerMeters } from './meters.ts';
import { registerQuality } from './quality.ts';
import { workerTasksMigrations } from './schema.ts';
import { seedWorkerTasks } from './seed.ts';

export { stepExtras } from './documents.ts';

export const workerTasks: ServiceModule = {
  name: 'worker-tasks',
  migrations: workerTasksMigrations,
  register(app: App) {
    registerAdditionalTasks(app);
    registerManualWorks(app);
    registerMeters(app);
    registerMachine(app);
    registerQuality(app);
    registerDocuments(app);
  },
  seedDemo: seedWorkerTasks,
};
