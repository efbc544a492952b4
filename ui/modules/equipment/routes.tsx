import { lazy } from 'react';
import type { UiModule } from '../index';

export const equipment: UiModule = {
  name: 'equipment',
  routes: [
    { path: '/equipment', element: lazy(() => import('./screens/EquipmentPage').then((m) => ({ default: m.EquipmentPage }))) },
    { path: '/tooling', element: lazy(() => import('./screens/ToolingPage').then((m) => ({ default: m.ToolingPage }))) },
  ],
};
