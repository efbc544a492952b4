import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const structure: UiModule = {
  name: 'structure',
  routes: [
    { path: '/settings/plant', element: emptyFrame('Предприятие') },
    { path: '/settings/sites', element: emptyFrame('Площадки и цеха') },
    { path: '/settings/departments', element: emptyFrame('Отделы') },
    { path: '/settings/centers', element: emptyFrame('Участки') },
    { path: '/settings/logistics', element: emptyFrame('Логистика') },
  ],
};
