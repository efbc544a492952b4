import { lazy } from 'react';
import type { UiModule } from '../index';

export const scoped: UiModule = {
  name: 'scoped',
  routes: [
    { path: '/scoped/orders/:id?', element: lazy(() => import('./screens/ScopedOperations').then((m) => ({ default: m.OrderOperations }))), layout: 'outside' },
    { path: '/scoped/plans/:id?', element: lazy(() => import('./screens/ScopedOperations').then((m) => ({ default: m.PlanOperations }))), layout: 'outside' },
  ],
};
