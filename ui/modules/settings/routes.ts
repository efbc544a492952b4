import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const settings: UiModule = {
  name: 'settings',
  routes: [
    { path: '/settings/modules', element: emptyFrame('Модули') },
    { path: '/settings/site-policy', element: emptyFrame('Политика возможностей завода') },
    { path: '/settings/onec-api', element: emptyFrame('Настройки обмена с 1С') },
  ],
};
