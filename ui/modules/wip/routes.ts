import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const wip: UiModule = {
  name: 'wip',
  routes: [
    { path: '/wip-andon', element: emptyFrame('НЗП и сигналы о проблемах') },
    { path: '/notifications', element: emptyFrame('Уведомления') },
    { path: '/maintenance', element: emptyFrame('Мои задачи ТО') },
  ],
};
