import { lazy } from 'react';
import type { UiModule } from '../index';

export const siteStock: UiModule = {
  name: 'site-stock',
  routes: [
    { path: '/site-stock', element: lazy(() => import('./screens/SiteStockScreen')) },
    { path: '/site-stock/read', element: lazy(() => import('./screens/SiteStockScreen')) },
  ],
};
