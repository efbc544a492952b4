// Titles of the pages by path: the default block of the help dialog and the breadcrumb.

const TITLES: Record<string, string> = {
  '': 'Обзор',
  'current-orders': 'Текущие заказы',
  orders: 'Заказы',
  planning: 'План производства',
  settings: 'Настройки',
  mobile: 'Мои задания',
  floor: 'Цех',
  warehouse: 'Склад',
  onboarding: 'Начало работы и обучение',
  requests: 'Заявки и согласования',
  chat: 'Чат',
  tasks: 'Задачи',
  materials: 'Материалы',
  costing: 'Себестоимость',
  engineering: 'Конструкторская подготовка',
  technology: 'Технологическая подготовка',
  pdo: 'Очередь планирования',
  drawings: 'Чертежи',
  skills: 'Компетенции',
  products: 'Продукция',
  attendance: 'Табель',
  group: 'Группа предприятий',
  lean: 'Бережливое производство',
  improvements: 'Улучшения',
  pipeline: 'Воронка',
  ai: 'ИИ',
  standards: 'Нормативы',
  'tech-cards': 'Технологические карты',
  'wip-andon': 'Незавершённое производство',
};

/** The page title by the first path segment. */
export function pageTitle(pathname: string): string {
  const first = pathname.split('/')[1] ?? '';
  return Object.hasOwn(TITLES, first) ? TITLES[first]! : 'Раздел приложения';
}

export const BREADCRUMB_ROOT = 'Рабочее пространство';

/** The second step of the breadcrumb. */
export function breadcrumbLeaf(pathname: string): string {
  if (pathname === '/') return 'Обзор';
  if (pathname === '/settings/plant') return 'Предприятие';
  if (pathname === '/planning' || pathname.startsWith('/planning/')) return 'План производства';
  if (pathname === '/equipment' || pathname === '/settings/equipment') return 'Оборудование';
  if (pathname === '/tooling' || pathname === '/settings/tools') return 'Оснастка';
  if (pathname === '/settings' || pathname.startsWith('/settings/')) return 'Настройки';
  return 'Раздел платформы';
}
