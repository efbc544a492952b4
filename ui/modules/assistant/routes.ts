import { lazy } from 'react';
import type { UiModule } from '../index';

export const assistant: UiModule = {
  name: 'assistant',
  routes: [{ path: '/ai', element: lazy(() => import('./screens/AssistantScreen')) }],
};
