import { lazy } from 'react';
import type { UiModule } from '../index';

const equipmentPage = lazy(() => import('./screens/EquipmentPage').then((m) => ({ default: m.EquipmentPage })));
const toolingScreen = lazy(() => import('./screens/ToolingScreen'));

export const equipment: UiModule = {
  name: 'equipment',
  routes: [
    { path: '/equipment', element: equipmentPage },
    { path: '/tooling', element: toolingScreen },
    { path: '/settings/equipment', element: equipmentPage },
    { path: '/settings/tools', element: toolingScreen },
  ],
};
