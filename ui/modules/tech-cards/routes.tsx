import { lazy } from 'react';
import type { UiModule } from '../index';

const TechCards = lazy(() => import('./screens/TechCardsPage').then((m) => ({ default: m.TechCardsPage })));

export const techCards: UiModule = {
  name: 'tech-cards',
  routes: [{ path: '/tech-cards', element: TechCards }],
};
