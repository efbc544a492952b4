import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const pipeline: UiModule = {
  name: 'pipeline',
  routes: [
    { path: '/pipeline', element: emptyFrame('Карта процессов') },
  ],
};
