import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const lean: UiModule = {
  name: 'lean',
  routes: [
    { path: '/lean', element: emptyFrame('Бережливое производство') },
  ],
};
