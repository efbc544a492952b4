import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const techCards: UiModule = {
  name: 'tech-cards',
  routes: [
    { path: '/tech-cards', element: emptyFrame('Технологические карты') },
  ],
};
