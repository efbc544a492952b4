// The navigation menus of a membership: sections of the main layout, the worker layout's sections
// and the mobile bottom navigation.

import type { Membership } from '../session/profile';
import {
  equipmentPathVisible,
  equipmentVisibility,
  hasStructureRights,
  isPlanner,
  isSettingsGuideUser,
  isStructureViewer,
  layoutCapabilities,
  planningViewSites,
  workerCapabilities,
} from '../scope/scope';
import type { NavigationModel } from './navigationModel';

export interface MenuItem {
  key: string;
  path: string;
  label: string;
}

export interface MenuSection {
  title: string;
  items: MenuItem[];
}

const item = (key: string, path: string, label: string): MenuItem => ({ key, path, label });

export const MENU: MenuSection[] = [
  {
    title: 'Рабочее пространство',
    items: [
      item('onboarding', '/onboarding', 'Начало работы и обучение'),
      item('group', '/group', 'Группа предприятий'),
      item('overview', '/', 'Обзор производства'),
      item('planning', '/planning', 'План производства'),
      item('my_work', '/mobile', 'Мои задания'),
    ],
  },
  {
    title: 'Производство и обеспечение',
    items: [
      item('floor', '/current-orders', 'Текущие заказы'),
      item('floor', '/floor', 'Заказы и канбан'),
      item('site_orders', '/site-orders', 'Производственные заказы завода'),
      item('andon', '/wip-andon', 'НЗП и сигналы о проблемах'),
      item('materials', '/materials', 'Материалы и снабжение'),
      item('materials', '/costing', 'Управленческая себестоимость'),
      item('warehouse', '/warehouse', 'Склад и обмен с 1С'),
      item('settings', '/equipment', 'Оборудование'),
      item('settings', '/tooling', 'Оснастка'),
      item('site_stock', '/site-stock', 'Склад завода'),
      item('site_stock_read', '/site-stock/read', 'Остатки завода'),
      item('site_materials', '/site-materials', 'Материалы завода'),
    ],
  },
  {
    title: 'Технологии и знания',
    items: [
      item('products', '/products', 'Изделия и состав'),
      item('technology_cards', '/tech-cards', 'Технологические карты'),
      item('standards', '/standards', 'Стандарты работы'),
      item('documents', '/drawings', 'Чертежи и 3D-модели'),
    ],
  },
  {
    title: 'Команда и улучшения',
    items: [
      item('chat', '/notifications', 'Уведомления'),
      item('chat', '/maintenance', 'Мои задачи ТО'),
      item('personnel', '/personnel', 'Сотрудники'),
      item('skills', '/skills', 'Компетенции и обучение'),
      item('shifts', '/shifts', 'Смены'),
      item('attendance', '/attendance', 'Явка'),
      item('tasks', '/tasks', 'Задачи команды'),
      item('chat', '/chat', 'Обсуждения'),
      item('improvements', '/improvements', 'Предложения улучшений'),
      item('lean', '/lean', 'Бережливое производство'),
    ],
  },
  {
    title: 'Управление системой',
    items: [
      item('settings', '/settings', 'Настройки предприятия'),
      item('pipeline', '/pipeline', 'Карта процессов'),
      item('ai', '/ai', 'Аналитический помощник'),
    ],
  },
];

export const MOBILE_NAV_TITLE = 'Моё пространство';

const MOBILE_NAV: MenuItem[] = [
  item('overview', '/', 'Обзор производства'),
  item('planning', '/planning', 'План производства'),
  item('my_work', '/mobile', 'Мои задания'),
  item('requests', '/requests', 'Заявки'),
  item('floor', '/floor', 'Заказы и канбан'),
  item('materials', '/materials', 'Материалы'),
  item('warehouse', '/warehouse', 'Склад'),
  item('products', '/products', 'Изделия'),
  item('technology_cards', '/tech-cards', 'Технологические карты'),
  item('documents', '/drawings', 'Чертежи'),
  item('tasks', '/tasks', 'Задачи'),
  item('chat', '/chat', 'Чаты'),
  item('andon', '/wip-andon', 'Сигналы'),
  item('shifts', '/shifts', 'Смены'),
  item('attendance', '/attendance', 'Явка'),
  item('skills', '/skills', 'Компетенции'),
  item('settings', '/settings', 'Настройки'),
  item('onboarding', '/onboarding', 'Обучение'),
  item('ai', '/ai', 'Помощник'),
];

/** The bottom navigation: only keys of the membership's own capabilities. */
export function mobileNavigation(m: Membership | undefined): MenuItem[] {
  if (!m) return [];
  const own = new Set(m.capabilities);
  return MOBILE_NAV.filter((i) => own.has(i.key) && (i.key !== 'overview' || m.can_overview !== false));
}

export interface MenuContext {
  navigation?: NavigationModel | null;
  assignedChecks?: boolean;
}

export interface Menus {
  sections: MenuSection[];
  /** Every allowed entry before the organisation's menu choices ("Все доступные разделы"). */
  all: MenuSection[];
}

function onboardingAllowed(m: Membership): boolean {
  const eligible = isStructureViewer(m) || m.can_configure === true || m.can_configure_factory_structure === true || m.can_manage_site_people === true;
  return eligible && m.guide_dismissed !== true;
}

function groupAllowed(m: Membership): boolean {
  return m.can_view_factory_group === true && typeof m.accessible_factory_count === 'number' && m.accessible_factory_count > 1;
}

function buildMenus(m: Membership | undefined, caps: Set<string>, ctx: MenuContext, worker: boolean): Menus {
  if (!m) return { sections: [], all: [] };
  const visibility = equipmentVisibility(m, caps);
  const guide = !worker && isSettingsGuideUser(m, caps);
  const planningView = planningViewSites(m).length > 0;
  const planner = isPlanner(m);

  const shown = (i: MenuItem): boolean => {
    if ((i.path === '/equipment' || i.path === '/tooling') && !equipmentPathVisible(i.path, visibility)) return false;
    if (i.path === '/current-orders') {
      if (m.planning_scope === 'site' || !planner) return caps.has('site_orders');
      return ['floor', 'planning', 'pdo'].some((k) => caps.has(k));
    }
    if (i.path === '/onboarding') {
      if (worker || !onboardingAllowed(m)) return false;
      return caps.has('onboarding') || guide;
    }
    if (i.path === '/group' && !groupAllowed(m)) return false;
    return (
      caps.has(i.key) ||
      (i.path === '/planning' && planningView) ||
      i.path === '/equipment' ||
      i.path === '/tooling' ||
      (i.path === '/mobile' && ctx.assignedChecks === true) ||
      (guide && i.path === '/settings')
    );
  };

  const all = MENU.map((section) => ({
    title: section.title,
    items: section.items.filter(shown).map((i) =>
      guide && i.path === '/settings'
        ? { ...i, label: 'Настройки завода', path: hasStructureRights(m) ? '/settings/sites' : '/settings/people' }
        : i,
    ),
  })).filter((s) => s.items.length > 0);

  const hidden = new Set<string>();
  for (const choice of ctx.navigation?.choices ?? []) {
    if (!choice.effective_visible) hidden.add(choice.key === 'navigation.attendance_team' ? '/attendance' : '/skills');
  }
  const sections = all
    .map((s) => ({ title: s.title, items: s.items.filter((i) => !hidden.has(i.path)) }))
    .filter((s) => s.items.length > 0);
  return { sections, all };
}

/** Menus of the main layout. */
export function mainMenus(m: Membership | undefined, ctx: MenuContext = {}): Menus {
  return buildMenus(m, layoutCapabilities(m), ctx, false);
}

/** Menus of the worker layout: its own capability set, never the onboarding item. */
export function workerMenus(m: Membership | undefined, ctx: MenuContext = {}): Menus {
  return buildMenus(m, workerCapabilities(m), ctx, true);
}
