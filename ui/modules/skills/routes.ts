import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const skills: UiModule = {
  name: 'skills',
  routes: [
    { path: '/skills', element: emptyFrame('Компетенции и обучение') },
  ],
};
