import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const orders: UiModule = {
  name: 'orders',
  routes: [
    { path: '/current-orders', element: emptyFrame('Текущие заказы') },
    { path: '/current-orders/tracking', element: emptyFrame('Текущие заказы') },
    { path: '/floor', element: emptyFrame('Заказы и канбан') },
    { path: '/orders/:id', element: emptyFrame('Заказ') },
    { path: '/site-orders', element: emptyFrame('Производственные заказы завода') },
  ],
};
