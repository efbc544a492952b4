import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const tasks: UiModule = {
  name: 'tasks',
  routes: [
    { path: '/tasks', element: emptyFrame('Задачи команды') },
  ],
};
