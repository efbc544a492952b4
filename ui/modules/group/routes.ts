import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const group: UiModule = {
  name: 'group',
  routes: [
    { path: '/group', element: emptyFrame('Группа предприятий') },
  ],
};
