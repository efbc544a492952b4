import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const requests: UiModule = {
  name: 'requests',
  routes: [
    { path: '/requests', element: emptyFrame('Заявки и согласования') },
    { path: '/engineering', element: emptyFrame('Конструкторское бюро') },
    { path: '/technology', element: emptyFrame('Согласование технолога') },
    { path: '/pdo', element: emptyFrame('Очередь планирования') },
    { path: '/settings/processes', element: emptyFrame('Процессы') },
  ],
};
