import type { ComponentType, LazyExoticComponent } from 'react';
import { assistant } from './assistant/routes';
import { chat } from './chat/routes';
import { company } from './company/routes';
import { costing } from './costing/routes';
import { drawings } from './drawings/routes';
import { equipment } from './equipment/routes';
import { group } from './group/routes';
import { improvements } from './improvements/routes';
import { lean } from './lean/routes';
import { materials } from './materials/routes';
import { onboarding } from './onboarding/routes';
import { orders } from './orders/routes';
import { overview } from './overview/routes';
import { people } from './people/routes';
import { pipeline } from './pipeline/routes';
import { planning } from './planning/routes';
import { products } from './products/routes';
import { requests } from './requests/routes';
import { scoped } from './scoped/routes';
import { settings } from './settings/routes';
import { siteStock } from './site-stock/routes';
import { skills } from './skills/routes';
import { standards } from './standards/routes';
import { structure } from './structure/routes';
import { tasks } from './tasks/routes';
import { techCards } from './tech-cards/routes';
import { warehouse } from './warehouse/routes';
import { wip } from './wip/routes';
import { worker } from './worker/routes';

/**
 * One work module's UI side: its routes (lazy screens) for the route table.
 * Route access, menus and page titles are the frame's (ui/frame/scope, ui/frame/nav), keyed by path;
 * a module only names its paths and the screens behind them.
 */
export interface UiModuleRoute {
  /** Route path as react-router takes it, e.g. "/materials" or "/orders/:id". */
  path: string;
  element: LazyExoticComponent<ComponentType>;
  /** "outside": mounted outside the main layout (its own page frame). Default: inside the main layout. */
  layout?: 'outside';
}

export interface UiModule {
  /** Folder name under ui/modules/. */
  name: string;
  routes: UiModuleRoute[];
}

/** Every work module of the UI; the route table mounts their routes. */
export const uiModules: UiModule[] = [
  onboarding, group, overview, planning, worker, orders, scoped, wip, materials, costing, warehouse, siteStock, equipment,
  products, techCards, standards, drawings, people, skills, tasks, chat, improvements, lean, requests, structure, settings,
  company, pipeline, assistant,
];
