import { lazy } from 'react';
import type { UiModule } from '../index';

export const overview: UiModule = {
  name: 'overview',
  routes: [{ path: '/', element: lazy(() => import('./screens/OverviewScreen')) }],
};
