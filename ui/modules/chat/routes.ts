import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

// Routes of the module; its screens fill these frames.
export const chat: UiModule = {
  name: 'chat',
  routes: [
    { path: '/chat', element: emptyFrame('Обсуждения') },
  ],
};
