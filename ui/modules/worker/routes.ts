import { lazy } from 'react';
import type { UiModule } from '../index';

// The worker workspace of "/mobile": its frame, the operations board and the other modes' tabs.
export const worker: UiModule = {
  name: 'worker',
  routes: [
    { path: '/mobile', element: lazy(() => import('./screens/WorkerWorkspace')) },
  ],
};
