import { lazy } from 'react';
import type { UiModule } from '../index';

export const lean: UiModule = {
  name: 'lean',
  routes: [
    { path: '/lean', element: lazy(() => import('./screens/LeanScreen')) },
  ],
};
