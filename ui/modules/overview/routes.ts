import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const overview: UiModule = {
  name: 'overview',
  routes: [
    { path: '/', element: emptyFrame('Обзор производства') },
  ],
};
