import { lazy } from 'react';
import type { UiModule } from '../index';

export const company: UiModule = {
  name: 'company',
  routes: [{ path: '/company-setup', element: lazy(() => import('./screens/CompanySetupScreen')) }],
};
