import { lazy } from 'react';
import type { UiModule } from '../index';

export const tasks: UiModule = {
  name: 'tasks',
  routes: [{ path: '/tasks', element: lazy(() => import('./screens/TasksScreen')) }],
};
