import { lazy } from 'react';
import type { UiModule } from '../index';

export const improvements: UiModule = {
  name: 'improvements',
  routes: [
    { path: '/improvements', element: lazy(() => import('./screens/ImprovementsScreen')) },
  ],
};
