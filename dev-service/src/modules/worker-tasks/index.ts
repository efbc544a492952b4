import type { ServiceModule } from '../types.ts';

// Filled in by the module's own schema, routes and seed.
export const workerTasks: ServiceModule = { name: 'worker-tasks', migrations: [], register: () => {} };
