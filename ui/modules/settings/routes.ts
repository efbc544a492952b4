import { lazy } from 'react';
import type { UiModule } from '../index';

export const settings: UiModule = {
  name: 'settings',
  routes: [
    { path: '/settings/modules', element: lazy(() => import('./screens/ModulesScreen')) },
    { path: '/settings/site-policy', element: lazy(() => import('./screens/SitePolicyScreen')) },
    { path: '/settings/onec-api', element: lazy(() => import('./screens/OnecApiScreen')) },
  ],
};
