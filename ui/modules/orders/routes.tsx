import { lazy } from 'react';
import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

const Floor = lazy(() => import('./screens/FloorPage').then((m) => ({ default: () => <m.FloorPage /> })));
const OrderCard = lazy(() => import('./screens/OrderPage').then((m) => ({ default: m.OrderPage })));
const Tracking = lazy(() => import('./screens/TrackingPage').then((m) => ({ default: m.TrackingPage })));
const PlantOrders = lazy(() => import('./screens/PlantOrdersPage').then((m) => ({ default: m.PlantOrdersPage })));

// Routes of the module; the tracking centre's own sub-page is still a frame.
export const orders: UiModule = {
  name: 'orders',
  routes: [
    { path: '/current-orders', element: Tracking },
    { path: '/current-orders/tracking', element: emptyFrame('Текущие заказы') },
    { path: '/floor', element: Floor },
    { path: '/orders/:id', element: OrderCard },
    { path: '/site-orders', element: PlantOrders },
  ],
};
