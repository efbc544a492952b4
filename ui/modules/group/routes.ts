import { lazy } from 'react';
import type { UiModule } from '../index';

export const group: UiModule = {
  name: 'group',
  routes: [
    { path: '/group', element: lazy(() => import('./screens/GroupScreen')) },
  ],
};
