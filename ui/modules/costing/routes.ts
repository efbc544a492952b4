import { lazy } from 'react';
import type { UiModule } from '../index';

export const costing: UiModule = {
  name: 'costing',
  routes: [
    { path: '/costing', element: lazy(() => import('./screens/CostingScreen')) },
  ],
};
