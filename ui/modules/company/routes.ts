import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const company: UiModule = {
  name: 'company',
  routes: [
    { path: '/company-setup', element: emptyFrame('Рабочие настройки предприятия') },
  ],
};
