import { planningModule } from './planning/routes';
import type { ComponentType, LazyExoticComponent } from 'react';

/**
 * One work module's UI side: its routes (lazy screens) for the route table.
 * Menus and scope come from the frame's navigation model; a module only names
 * its paths and the screens behind them.
 */
export interface UiModuleRoute {
  /** Route path as react-router takes it, e.g. "/materials" or "/orders/:id". */
  path: string;
  element: LazyExoticComponent<ComponentType>;
}

export interface UiModule {
  /** Folder name under ui/modules/. */
  name: string;
  routes: UiModuleRoute[];
}

/** Every work module of the UI; the route table mounts their routes inside the main layout. */
export const uiModules: UiModule[] = [planningModule];
