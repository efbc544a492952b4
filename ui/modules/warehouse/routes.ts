import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const warehouse: UiModule = {
  name: 'warehouse',
  routes: [
    { path: '/warehouse', element: emptyFrame('Склад и обмен с 1С') },
  ],
};
