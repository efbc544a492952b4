import { lazy } from 'react';
import type { UiModule } from '../index';

export const pipeline: UiModule = {
  name: 'pipeline',
  routes: [{ path: '/pipeline', element: lazy(() => import('./screens/PipelineScreen')) }],
};
