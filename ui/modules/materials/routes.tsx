import { lazy } from 'react';
import type { UiModule } from '../index';

const OrganisationMaterials = lazy(() => import('./screens/MaterialsPage').then((m) => ({ default: () => <m.MaterialsPage scope="organization" /> })));
const PlantMaterials = lazy(() => import('./screens/MaterialsPage').then((m) => ({ default: () => <m.MaterialsPage scope="plant" /> })));

export const materials: UiModule = {
  name: 'materials',
  routes: [
    { path: '/materials', element: OrganisationMaterials },
    { path: '/site-materials', element: PlantMaterials },
  ],
};
