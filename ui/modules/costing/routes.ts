import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const costing: UiModule = {
  name: 'costing',
  routes: [
    { path: '/costing', element: emptyFrame('Управленческая себестоимость') },
  ],
};
