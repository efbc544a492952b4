import { lazy } from 'react';
import type { UiModule } from '../index';

export const skills: UiModule = {
  name: 'skills',
  routes: [
    { path: '/skills', element: lazy(() => import('./screens/SkillsScreen')) },
  ],
};
