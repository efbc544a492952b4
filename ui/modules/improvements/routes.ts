import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const improvements: UiModule = {
  name: 'improvements',
  routes: [
    { path: '/improvements', element: emptyFrame('Предложения улучшений') },
  ],
};
