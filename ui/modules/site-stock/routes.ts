import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const siteStock: UiModule = {
  name: 'site-stock',
  routes: [
    { path: '/site-stock', element: emptyFrame('Склад завода') },
    { path: '/site-stock/read', element: emptyFrame('Остатки завода') },
  ],
};
