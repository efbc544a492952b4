import type { ServiceModule } from '../types.ts';
import { register } from './routes.ts';

export const onboarding: ServiceModule = { name: 'onboarding', migrations: [], register };
