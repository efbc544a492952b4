import { lazy } from 'react';
import type { UiModule } from '../index';

export const onboarding: UiModule = {
  name: 'onboarding',
  routes: [{ path: '/onboarding', element: lazy(() => import('./screens/OnboardingScreen')) }],
};
