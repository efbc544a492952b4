import type { ServiceModule } from '../types.ts';
import { registerWorker } from './routes.ts';
import { workerMigrations } from './schema.ts';
import { seedWorker } from './seed.ts';

export const worker: ServiceModule = { name: 'worker', migrations: workerMigrations, register: registerWorker, seedDemo: seedWorker };
