import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const people: UiModule = {
  name: 'people',
  routes: [
    { path: '/personnel', element: emptyFrame('Сотрудники') },
    { path: '/personnel/edit', element: emptyFrame('Карточка сотрудника') },
    { path: '/org-chart', element: emptyFrame('Оргструктура') },
    { path: '/settings/people', element: emptyFrame('Сотрудники') },
    { path: '/shifts', element: emptyFrame('Смены') },
    { path: '/attendance', element: emptyFrame('Явка') },
  ],
};
