import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const products: UiModule = {
  name: 'products',
  routes: [
    { path: '/products', element: emptyFrame('Изделия и состав') },
  ],
};
