import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const worker: UiModule = {
  name: 'worker',
  routes: [
    { path: '/mobile', element: emptyFrame('Мои задания') },
  ],
};
