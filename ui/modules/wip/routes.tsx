import { lazy } from 'react';
import type { UiModule } from '../index';

export const wip: UiModule = {
  name: 'wip',
  routes: [
    { path: '/wip-andon', element: lazy(() => import('./screens/WipAndonPage').then((m) => ({ default: m.WipAndonPage }))) },
    { path: '/notifications', element: lazy(() => import('./screens/NotificationsPage').then((m) => ({ default: m.NotificationsPage }))) },
    { path: '/maintenance', element: lazy(() => import('./screens/MaintenancePage').then((m) => ({ default: m.MaintenancePage }))) },
  ],
};
