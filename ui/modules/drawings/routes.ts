import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const drawings: UiModule = {
  name: 'drawings',
  routes: [
    { path: '/drawings', element: emptyFrame('Чертежи и 3D-модели') },
  ],
};
