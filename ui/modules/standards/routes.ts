import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const standards: UiModule = {
  name: 'standards',
  routes: [
    { path: '/standards', element: emptyFrame('Стандарты работы') },
  ],
};
