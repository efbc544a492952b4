import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const equipment: UiModule = {
  name: 'equipment',
  routes: [
    { path: '/equipment', element: emptyFrame('Оборудование') },
    { path: '/tooling', element: emptyFrame('Оснастка') },
    { path: '/settings/equipment', element: emptyFrame('Оборудование') },
    { path: '/settings/tools', element: emptyFrame('Оснастка') },
  ],
};
