import { serviceModules } from '../modules/index.ts';
import type { Db } from '../db/database.ts';
import { hashPassword } from '../auth/passwords.ts';

export interface DemoUser {
  username: string;
  display_name: string;
  description: string;
}

interface MembershipSpec {
  org: number;
  role: string;
  roles?: string[];
  is_admin?: boolean;
  permissions?: string[];
  capabilities: string[];
  home_path: string;
  can_overview?: boolean;
  planning_scope?: string;
  flags?: Record<string, boolean>;
  guide_dismissed?: boolean;
  /** list name or "purpose:<name>" (view) or "purpose:<name>:<permission>" to site ids */
  sites?: Record<string, number[]>;
}

interface UserSpec extends DemoUser {
  memberships: MembershipSpec[];
}

// Plants of the main organisation: 1 and 2; of the service company: 3.
const P1 = 1;
const P2 = 2;
const P3 = 3;

const ALL_CAPS = [
  'overview', 'planning', 'floor', 'pdo', 'requests', 'andon', 'materials', 'warehouse', 'settings', 'products',
  'technology_cards', 'standards', 'documents', 'personnel', 'skills', 'shifts', 'attendance', 'tasks', 'chat',
  'improvements', 'lean', 'pipeline', 'ai', 'group', 'onboarding', 'engineering', 'technology',
];

const ADMIN_FLAGS = {
  can_manage_factory_catalog: true,
  can_read_catalog_organization: true,
  can_configure: true,
  can_configure_factory_structure: true,
  can_manage_site_people: true,
  can_manage_departments: true,
  can_manage_shifts: true,
  can_view_personnel: true,
  can_view_factory_group: true,
};

const USERS: UserSpec[] = [
  {
    username: 'admin',
    display_name: 'Ольга Смирнова',
    description: 'администратор предприятия (оба предприятия, все заводы)',
    memberships: [
      {
        org: 1, role: 'admin', roles: ['admin'], is_admin: true, permissions: ['execution.manage', 'planning.manage'],
        capabilities: ALL_CAPS, home_path: '/', can_overview: true, flags: ADMIN_FLAGS,
        sites: {
          dashboard: [P1, P2], document: [P1, P2], catalog: [P1, P2], planning: [P1, P2], shift: [P1, P2],
          shift_view: [P1, P2], site_stock: [P1, P2], site_exchange: [P1, P2],
          'purpose:execution': [P1, P2], 'purpose:execution:execution.manage': [P1, P2],
          'purpose:quality': [P1, P2], 'purpose:planning': [P1, P2], 'purpose:planning:planning.manage': [P1, P2],
          'purpose:stock': [P1, P2], 'purpose:catalog': [P1, P2], 'purpose:structure': [P1, P2],
          'purpose:maintenance': [P1, P2], 'purpose:workflow': [P1, P2], 'purpose:workflow:workflow.manage': [P1, P2],
          'purpose:chat': [P1, P2], 'purpose:chat:chat.manage': [P1, P2], 'purpose:people': [P1, P2],
          'purpose:documents': [P1, P2], 'purpose:documents:files.manage': [P1, P2],
        },
      },
      {
        org: 2, role: 'admin', roles: ['admin'], is_admin: true, permissions: ['execution.manage'],
        capabilities: ALL_CAPS, home_path: '/', can_overview: true, flags: ADMIN_FLAGS,
        sites: { dashboard: [P3], catalog: [P3], 'purpose:structure': [P3], 'purpose:stock': [P3] },
      },
    ],
  },
  {
    username: 'planner',
    display_name: 'Андрей Козлов',
    description: 'планово-диспетчерский отдел (все заводы)',
    memberships: [{
      org: 1, role: 'pdo', roles: ['pdo'], permissions: ['execution.manage', 'planning.manage'],
      capabilities: ['planning', 'floor', 'pdo', 'requests', 'materials', 'products', 'technology_cards', 'documents', 'tasks', 'chat'],
      home_path: '/planning', planning_scope: 'organization', flags: { can_read_catalog_organization: true },
      sites: {
        planning: [P1, P2], document: [P1, P2], 'purpose:planning': [P1, P2], 'purpose:planning:planning.manage': [P1, P2],
        'purpose:execution': [P1, P2], 'purpose:execution:execution.view': [P1, P2], 'purpose:catalog': [P1, P2],
        'purpose:workflow': [P1, P2], 'purpose:workflow:workflow.act': [P1, P2], 'purpose:documents': [P1, P2],
      },
    }],
  },
  {
    username: 'site-planner',
    display_name: 'Марина Белова',
    description: 'планировщик одного завода (Завод №1)',
    memberships: [{
      org: 1, role: 'planner', roles: ['planner'], permissions: [],
      capabilities: ['tasks', 'chat'], home_path: '/planning', planning_scope: 'site',
      sites: {
        planning: [P1], 'purpose:planning': [P1], 'purpose:planning:planning.manage': [P1],
        'purpose:execution': [P1], 'purpose:execution:execution.view': [P1],
      },
    }],
  },
  {
    username: 'master',
    display_name: 'Сергей Волков',
    description: 'мастер механообрабатывающего цеха (Завод №1)',
    memberships: [{
      org: 1, role: 'master', roles: ['master'], permissions: [],
      capabilities: ['floor', 'andon', 'shifts', 'attendance', 'tasks', 'chat', 'skills'], home_path: '/floor',
      flags: { can_manage_shifts: true, can_view_personnel: true },
      sites: {
        shift: [P1], shift_view: [P1], 'purpose:execution': [P1], 'purpose:execution:execution.manage': [P1],
        'purpose:execution:execution.view': [P1], 'purpose:maintenance': [P1], 'purpose:chat': [P1], 'purpose:people': [P1],
      },
    }],
  },
  {
    username: 'worker',
    display_name: 'Иван Петров',
    description: 'токарь-станочник (Завод №1)',
    memberships: [{
      org: 1, role: 'worker', roles: ['worker'], permissions: [],
      capabilities: ['chat', 'skills'], home_path: '/mobile', can_overview: false, guide_dismissed: true,
      sites: { 'purpose:execution': [P1], 'purpose:execution:execution.perform': [P1], 'purpose:chat': [P1] },
    }],
  },
  {
    username: 'storekeeper',
    display_name: 'Наталья Фёдорова',
    description: 'кладовщик (склады обоих заводов)',
    memberships: [{
      org: 1, role: 'storekeeper', roles: ['storekeeper'], permissions: [],
      capabilities: ['warehouse', 'materials', 'chat'], home_path: '/site-stock',
      sites: { site_stock: [P1, P2], site_exchange: [P1], 'purpose:stock': [P1, P2] },
    }],
  },
  {
    username: 'inspector',
    display_name: 'Елена Соколова',
    description: 'контролёр ОТК (Завод №1)',
    memberships: [{
      org: 1, role: 'inspector', roles: ['inspector'], permissions: [],
      capabilities: ['chat', 'documents'], home_path: '/mobile',
      sites: { document: [P1], 'purpose:quality': [P1], 'purpose:quality:quality.inspect': [P1], 'purpose:documents': [P1] },
    }],
  },
  {
    username: 'director',
    display_name: 'Виктор Орлов',
    description: 'директор по производству (обзор всех заводов)',
    memberships: [{
      org: 1, role: 'director', roles: ['director'], permissions: [],
      capabilities: ['overview', 'planning', 'floor', 'materials', 'warehouse', 'personnel', 'andon', 'chat', 'tasks', 'improvements', 'lean'],
      home_path: '/', can_overview: true, flags: { can_view_personnel: true, can_read_catalog_organization: true },
      sites: { dashboard: [P1, P2], planning: [P1, P2], 'purpose:planning': [P1, P2], 'purpose:stock': [P1, P2] },
    }],
  },
];

export function demoUsers(): DemoUser[] {
  return [
    ...USERS.map(({ username, display_name, description }) => ({ username, display_name, description })),
    ...serviceModules.flatMap((m) => m.demoUsers ?? []),
  ];
}

export function isSeeded(db: Db): boolean {
  return !!db.prepare('SELECT 1 FROM organizations LIMIT 1').get();
}

/** Fills an empty database with the demo organisation; every user gets the given password. */
export function seedDemo(db: Db, password: string): void {
  db.transaction(() => {
    const now = new Date().toISOString();
    const ins = (sql: string, ...args: unknown[]) => Number(db.prepare(sql).run(...args).lastInsertRowid);

    ins('INSERT INTO organizations (id, name, inn, timezone, created_at) VALUES (1, ?, ?, ?, ?)',
      'ООО «КамаПрофМаш»', '1650000001', 'Europe/Moscow', now);
    ins('INSERT INTO organizations (id, name, inn, timezone, created_at) VALUES (2, ?, ?, ?, ?)',
      'ООО «КамаПрофМаш-Сервис»', '1650000002', 'Europe/Moscow', now);
    ins('INSERT INTO sites (id, organization_id, name, code, address) VALUES (?, 1, ?, ?, ?)',
      P1, 'Завод №1 «Центральный»', 'Z1', 'г. Набережные Челны, Промышленный проезд, 12');
    ins('INSERT INTO sites (id, organization_id, name, code, address) VALUES (?, 1, ?, ?, ?)',
      P2, 'Завод №2 «Заречный»', 'Z2', 'г. Елабуга, ул. Окружное шоссе, 7');
    ins('INSERT INTO sites (id, organization_id, name, code, address) VALUES (?, 2, ?, ?, ?)',
      P3, 'Сервисный центр', 'SC', 'г. Набережные Челны, ул. Ремонтная, 3');

    // Structure: workshops and their work centres.
    const structure: [number, string, string, [string, string, string][]][] = [
      [P1, 'Заготовительный цех', 'ZAG', [['Ленточнопильный участок', 'LP', 'saw'], ['Плазменная резка', 'PR', 'cutting']]],
      [P1, 'Механообрабатывающий цех', 'MEH', [
        ['Токарный станок с ЧПУ Haas ST-20', 'T01', 'turning'], ['Токарный станок с ЧПУ DMG CTX 310', 'T02', 'turning'],
        ['Фрезерный центр DMU 50', 'F01', 'milling'], ['Зубофрезерный станок 5К310', 'Z01', 'gear'],
        ['Круглошлифовальный станок 3М151', 'S01', 'grinding'],
      ]],
      [P1, 'Термический участок', 'TERM', [['Печь закалочная СНО-6', 'P01', 'heat']]],
      [P1, 'Сборочный цех', 'SB', [['Участок сборки редукторов', 'SR1', 'assembly'], ['Испытательный стенд', 'IS1', 'testing']]],
      [P2, 'Цех металлоконструкций', 'MK', [['Сварочный пост 1', 'SV1', 'welding'], ['Сварочный пост 2', 'SV2', 'welding'], ['Листогиб Amada HG', 'LG1', 'bending']]],
      [P2, 'Окрасочный участок', 'OKR', [['Камера порошковой окраски', 'OK1', 'painting']]],
      [P3, 'Ремонтный участок', 'REM', [['Верстак слесарный', 'V01', 'repair']]],
    ];
    const wc: Record<string, number> = {};
    const ws: Record<string, number> = {};
    for (const [site, name, code, centers] of structure) {
      const w = ins('INSERT INTO workshops (site_id, name, code) VALUES (?, ?, ?)', site, name, code);
      ws[code] = w;
      for (const [cname, ccode, kind] of centers) {
        wc[ccode] = ins('INSERT INTO work_centers (workshop_id, name, code, kind) VALUES (?, ?, ?, ?)', w, cname, ccode, kind);
      }
    }

    // Users with their memberships.
    const userIds: Record<string, number> = {};
    for (const u of USERS) {
      const id = ins(
        'INSERT INTO users (username, display_name, email, password_hash, created_at) VALUES (?, ?, ?, ?, ?)',
        u.username, u.display_name, `${u.username}@kamaprofmash.example`, hashPassword(password), now,
      );
      userIds[u.username] = id;
      u.memberships.forEach((m, position) => {
        const mid = ins(
          `INSERT INTO memberships (user_id, organization_id, position, role, roles, is_admin, permissions, capabilities,
             home_path, can_overview, planning_scope, flags, guide_dismissed)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
          id, m.org, position, m.role, JSON.stringify(m.roles ?? [m.role]), m.is_admin ? 1 : 0,
          JSON.stringify(m.permissions ?? []), JSON.stringify(m.capabilities), m.home_path,
          m.can_overview === false ? 0 : m.can_overview ? 1 : 0, m.planning_scope ?? 'organization',
          JSON.stringify(m.flags ?? {}), m.guide_dismissed ? 1 : 0,
        );
        for (const [key, sites] of Object.entries(m.sites ?? {})) {
          const [list, permission] = key.startsWith('purpose:')
            ? [key.split(':').slice(0, 2).join(':'), key.split(':')[2] ?? '']
            : [key, ''];
          for (const s of sites) {
            ins('INSERT INTO membership_sites (membership_id, list, permission, site_id) VALUES (?, ?, ?, ?)', mid, list, permission, s);
          }
        }
      });
    }

    // People of the main organisation.
    const employees: [number, string, string, string, number | null, string | null][] = [
      [P1, 'Смирнова Ольга Викторовна', 'Руководитель службы ИТ', 'admin', null, null],
      [P1, 'Козлов Андрей Николаевич', 'Начальник ПДО', 'planner', null, null],
      [P1, 'Белова Марина Сергеевна', 'Инженер по планированию', 'site-planner', null, null],
      [P1, 'Волков Сергей Петрович', 'Мастер участка', 'master', null, 'MEH'],
      [P1, 'Петров Иван Алексеевич', 'Токарь', 'worker', 5, 'MEH'],
      [P1, 'Фёдорова Наталья Ивановна', 'Кладовщик', 'storekeeper', null, null],
      [P1, 'Соколова Елена Андреевна', 'Контролёр ОТК', 'inspector', 5, null],
      [P1, 'Орлов Виктор Геннадьевич', 'Директор по производству', 'director', null, null],
      [P1, 'Никитин Павел Олегович', 'Фрезеровщик', '', 6, 'MEH'],
      [P1, 'Захаров Дмитрий Ильич', 'Оператор станков с ЧПУ', '', 4, 'MEH'],
      [P1, 'Морозов Алексей Юрьевич', 'Шлифовщик', '', 5, 'MEH'],
      [P1, 'Кузнецов Роман Викторович', 'Зуборезчик', '', 5, 'MEH'],
      [P1, 'Лебедева Анна Павловна', 'Термист', '', 4, 'TERM'],
      [P1, 'Егоров Михаил Степанович', 'Слесарь-сборщик', '', 5, 'SB'],
      [P1, 'Павлов Константин Ильич', 'Слесарь-сборщик', '', 4, 'SB'],
      [P1, 'Гусев Артём Андреевич', 'Резчик металла', '', 3, 'ZAG'],
      [P2, 'Семёнов Олег Борисович', 'Мастер цеха металлоконструкций', '', null, 'MK'],
      [P2, 'Тарасов Виталий Евгеньевич', 'Электросварщик', '', 5, 'MK'],
      [P2, 'Ковалёв Игорь Дмитриевич', 'Электросварщик', '', 4, 'MK'],
      [P2, 'Широкова Дарья Максимовна', 'Маляр', '', 3, 'OKR'],
    ];
    employees.forEach(([site, name, position, username, grade, workshop], i) => {
      ins(
        `INSERT INTO employees (organization_id, site_id, workshop_id, user_id, personnel_number, full_name, position, grade, hired_on)
         VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)`,
        site, workshop ? ws[workshop] : null, username ? userIds[username] : null, String(1001 + i).padStart(6, '0'),
        name, position, grade, `20${String(10 + (i % 14)).padStart(2, '0')}-0${1 + (i % 9)}-15`,
      );
    });

    // Catalogue: a gear reducer with its parts, purchased parts and materials.
    const item = (kind: string, code: string, name: string, unit: string, drawing: string | null = null) =>
      ins('INSERT INTO items (organization_id, kind, code, name, unit, drawing_number) VALUES (1, ?, ?, ?, ?, ?)', kind, code, name, unit, drawing);
    const reducer = item('product', 'RC-125', 'Редуктор цилиндрический РЦ-125', 'шт', 'КПМ.125.00.000');
    const reducer160 = item('product', 'RC-160', 'Редуктор цилиндрический РЦ-160', 'шт', 'КПМ.160.00.000');
    const frame = item('product', 'RM-01', 'Рама монтажная РМ-01', 'шт', 'КПМ.310.00.000');
    const housing = item('part', 'KPM.125.01.001', 'Корпус редуктора', 'шт', 'КПМ.125.01.001');
    const cover = item('part', 'KPM.125.01.002', 'Крышка корпуса', 'шт', 'КПМ.125.01.002');
    const shaftIn = item('part', 'KPM.125.02.001', 'Вал-шестерня входной', 'шт', 'КПМ.125.02.001');
    const shaftOut = item('part', 'KPM.125.02.002', 'Вал выходной', 'шт', 'КПМ.125.02.002');
    const gear = item('part', 'KPM.125.02.003', 'Колесо зубчатое z=42', 'шт', 'КПМ.125.02.003');
    const bearingCap = item('part', 'KPM.125.03.001', 'Крышка подшипника', 'шт', 'КПМ.125.03.001');
    const bearing = item('purchased', '6208-2RS', 'Подшипник 6208-2RS', 'шт');
    const seal = item('purchased', 'MAN-40x62x8', 'Манжета 1.2-40×62-8', 'шт');
    const bolts = item('purchased', 'BOLT-M10x35', 'Болт М10×35 ГОСТ 7798-70', 'шт');
    const oil = item('material', 'OIL-I40A', 'Масло индустриальное И-40А', 'л');
    const steel45 = item('material', 'KR45-60', 'Круг 45 ф60 ГОСТ 2590-2006', 'кг');
    const steel40x = item('material', 'KR40X-90', 'Круг 40Х ф90 ГОСТ 2590-2006', 'кг');
    const castIron = item('material', 'SCH20', 'Отливка СЧ20 (корпусная)', 'кг');
    const sheet = item('material', 'LIST-3-ST3', 'Лист 3 мм Ст3сп ГОСТ 19903', 'кг');
    const pipe = item('material', 'TRUBA-60x40', 'Труба профильная 60×40×3', 'м');
    const paint = item('material', 'PAINT-RAL7035', 'Порошковая краска RAL 7035', 'кг');

    const bom = (parent: number, lines: [number, string][]) =>
      lines.forEach(([component, qty], i) =>
        ins('INSERT INTO bom_lines (parent_item_id, component_item_id, quantity, position) VALUES (?, ?, ?, ?)', parent, component, qty, (i + 1) * 10));
    bom(reducer, [[housing, '1'], [cover, '1'], [shaftIn, '1'], [shaftOut, '1'], [gear, '1'], [bearingCap, '4'],
      [bearing, '4'], [seal, '2'], [bolts, '12'], [oil, '1.6']]);
    bom(reducer160, [[housing, '1'], [cover, '1'], [bearing, '4'], [seal, '2'], [bolts, '16'], [oil, '2.4']]);
    bom(frame, [[sheet, '18.5'], [pipe, '6.4'], [paint, '0.9'], [bolts, '8']]);
    bom(shaftIn, [[steel40x, '7.35']]);
    bom(shaftOut, [[steel45, '4.2']]);
    bom(gear, [[steel40x, '6.8']]);
    bom(housing, [[castIron, '38']]);

    // Technology cards are the tech-cards module's demo rows.

    // Orders and the month plan.
    const orders: [number, string, number, string, string, string, string][] = [
      [P1, 'ЗП-2026-0141', reducer, '24', 'in_progress', 'АО «Челныводоканал»', '2026-12-22'],
      [P1, 'ЗП-2026-0142', reducer160, '10', 'planned', 'ООО «АгроТехМаш»', '2026-12-28'],
      [P1, 'ЗП-2026-0143', reducer, '6', 'planned', 'ПАО «Нижнекамскнефтехим»', '2027-01-15'],
      [P1, 'ЗП-2026-0138', shaftOut, '40', 'done', 'Склад запчастей', '2026-12-05'],
      [P2, 'ЗП-2026-0144', frame, '12', 'in_progress', 'ООО «Татэнергоремонт»', '2026-12-19'],
      [P2, 'ЗП-2026-0145', frame, '30', 'planned', 'АО «Челныводоканал»', '2027-01-20'],
    ];
    orders.forEach(([site, number, itemId, qty, status, customer, due]) =>
      ins(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, customer, due_date, created_at)
           VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)`, site, number, itemId, qty, status, customer, due, now));
    // Plans of these orders are the plan workspace's demo data.

    // Warehouses; their stock is the materials module's opening receipts.
    ins('INSERT INTO warehouses (site_id, name, code) VALUES (?, ?, ?)', P1, 'Центральный склад', 'CS');
    ins('INSERT INTO warehouses (site_id, name, code) VALUES (?, ?, ?)', P1, 'Склад готовой продукции', 'GP');
    ins('INSERT INTO warehouses (site_id, name, code) VALUES (?, ?, ?)', P2, 'Склад материалов', 'SM');
    for (const mod of serviceModules) mod.seedDemo?.(db);
  })();
}
