import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const planning: UiModule = {
  name: 'planning',
  routes: [
    { path: '/planning', element: emptyFrame('План производства') },
  ],
};
