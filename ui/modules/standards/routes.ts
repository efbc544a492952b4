import { lazy } from 'react';
import type { UiModule } from '../index';

export const standards: UiModule = {
  name: 'standards',
  routes: [
    { path: '/standards', element: lazy(() => import('./screens/StandardsScreen')) },
  ],
};
