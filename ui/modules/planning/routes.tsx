import { lazy } from 'react';
import type { UiModule } from '../index';

export const planning: UiModule = {
  name: 'planning',
  routes: [{ path: '/planning', element: lazy(() => import('./screens/PlanningPage')) }],
};
