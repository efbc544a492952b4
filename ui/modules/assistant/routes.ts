import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const assistant: UiModule = {
  name: 'assistant',
  routes: [
    { path: '/ai', element: emptyFrame('Аналитический помощник') },
  ],
};
