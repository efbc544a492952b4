import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const scoped: UiModule = {
  name: 'scoped',
  routes: [
    { path: '/scoped/orders/:id?', element: emptyFrame('Доступные операции заказа'), layout: 'outside' },
    { path: '/scoped/plans/:id?', element: emptyFrame('Доступные операции плана'), layout: 'outside' },
  ],
};
