import type { UiModule } from '../index';
import { emptyFrame } from '../../frame/routes/screens';

export const onboarding: UiModule = {
  name: 'onboarding',
  routes: [
    { path: '/onboarding', element: emptyFrame('Начало работы и обучение') },
  ],
};
