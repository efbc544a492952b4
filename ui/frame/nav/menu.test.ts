import { describe, expect, it } from 'vitest';
import type { Membership } from '../session/profile';
import { mainMenus, mobileNavigation, workerMenus } from './menu';
import { parseNavigationModel } from './navigationModel';

const member = (extra: Partial<Membership>): Membership => ({ organization_id: 1, organization_name: 'Завод', capabilities: [], ...extra });
const labels = (m: Membership, ctx = {}) => mainMenus(m, ctx).sections.flatMap((s) => s.items.map((i) => i.label));

describe('menu of a membership', () => {
  it.each<[string, Partial<Membership>, string[]]>([
    ['catalogue sites only', { catalog_site_ids: [1] }, ['Изделия и состав', 'Технологические карты', 'Стандарты работы']],
    [
      'cleaned site lists still show their entries',
      { catalog_site_ids: [0, -2, 1, 1], document_site_ids: [2 ** 53, 5] },
      ['Изделия и состав', 'Технологические карты', 'Стандарты работы', 'Чертежи и 3D-модели'],
    ],
    ['nothing but malformed ids', { catalog_site_ids: [0, -2, 1.5] }, []],
    ['planning view sites show the plan', { site_purposes: { planning: { view_site_ids: [1] } } }, ['План производства']],
    ['worker', { capabilities: ['chat', 'skills'], site_purposes: { execution: { permissions: { 'execution.perform': [1] } } } }, [
      'Мои задания', 'Уведомления', 'Мои задачи ТО', 'Компетенции и обучение', 'Обсуждения',
    ]],
    ['group needs more than one factory', { capabilities: ['group'], can_view_factory_group: true, accessible_factory_count: 1 }, []],
    ['group', { capabilities: ['group'], can_view_factory_group: true, accessible_factory_count: 2 }, ['Группа предприятий']],
    ['onboarding needs a set-up right', { capabilities: ['onboarding'] }, []],
    ['onboarding dismissed', { capabilities: ['onboarding'], can_configure: true, guide_dismissed: true }, []],
    ['onboarding', { capabilities: ['onboarding'], can_configure: true }, ['Начало работы и обучение']],
    [
      'settings-guide user with structure rights',
      { site_purposes: { structure: { view_site_ids: [1] } } },
      ['Начало работы и обучение', 'Оборудование', 'Оснастка', 'Настройки завода'],
    ],
    ['floor visibility shows equipment and tooling', { capabilities: ['floor'] }, ['Заказы и канбан', 'Оборудование', 'Оснастка']],
    ['maintenance visibility shows equipment only', { site_purposes: { maintenance: { view_site_ids: [1] } } }, ['Оборудование']],
    ['planner with the floor sees current orders', { capabilities: ['floor'], roles: ['pdo'] }, ['Текущие заказы', 'Заказы и канбан', 'Оборудование', 'Оснастка']],
    [
      'site-scope planner sees current orders only with plant orders',
      { capabilities: ['floor'], roles: ['pdo'], planning_scope: 'site', planning_site_ids: [1] },
      ['План производства', 'Текущие заказы', 'Заказы и канбан', 'Производственные заказы завода', 'Оборудование', 'Оснастка'],
    ],
  ])('%s', (_name, extra, expected) => {
    expect(labels(member(extra))).toEqual(expected);
  });

  it('a settings-guide user gets the plant settings entry pointing at its rights', () => {
    const structure = mainMenus(member({ site_purposes: { structure: { view_site_ids: [1] } } })).sections.flatMap((s) => s.items);
    expect(structure.find((i) => i.label === 'Настройки завода')?.path).toBe('/settings/sites');
    const people = mainMenus(member({ can_manage_site_people: true })).sections.flatMap((s) => s.items);
    expect(people.find((i) => i.label === 'Настройки завода')?.path).toBe('/settings/people');
  });

  it('the organisation may hide attendance and skills; "all sections" still lists them', () => {
    const navigation = parseNavigationModel(
      {
        organization: 1,
        can_edit: false,
        choices: [
          { key: 'navigation.attendance_team', state: 'explicit', visible: false, effective_visible: false, updated_at: '2026-12-01T10:00:00Z' },
          { key: 'navigation.skills_training', state: 'legacy_unset', visible: null, effective_visible: true, updated_at: null },
        ],
      },
      1,
    );
    const m = member({ capabilities: ['attendance', 'skills'] });
    const menus = mainMenus(m, { navigation });
    expect(menus.sections.flatMap((s) => s.items.map((i) => i.path))).toEqual(['/skills']);
    expect(menus.all.flatMap((s) => s.items.map((i) => i.path))).toEqual(['/skills', '/attendance']);
  });

  it('the worker layout never shows onboarding; the bottom navigation reads only own capabilities', () => {
    const m = member({ capabilities: ['onboarding', 'overview', 'chat'], can_configure: true, can_overview: false, dashboard_site_ids: [1] });
    expect(workerMenus(m).sections.flatMap((s) => s.items.map((i) => i.path))).not.toContain('/onboarding');
    expect(mobileNavigation(m).map((i) => i.label)).toEqual(['Чаты', 'Обучение']);
  });
});

describe('navigation model answers', () => {
  const good = (choices: unknown[]) => ({ organization: 1, can_edit: true, choices });
  const legacy = (key: string) => ({ key, state: 'legacy_unset', visible: null, effective_visible: true, updated_at: null });
  it.each<[string, unknown, string]>([
    ['another organisation', { ...good([legacy('navigation.attendance_team'), legacy('navigation.skills_training')]), organization: 2 }, 'Настройки меню получены не полностью.'],
    ['one choice', good([legacy('navigation.attendance_team')]), 'Настройки меню получены не полностью.'],
    ['a repeated key', good([legacy('navigation.attendance_team'), legacy('navigation.attendance_team')]), 'Настройки меню получены не полностью.'],
    ['an unknown key', good([legacy('navigation.attendance_team'), legacy('navigation.other')]), 'Неизвестная настройка меню.'],
    ['legacy with a value', good([legacy('navigation.attendance_team'), { ...legacy('navigation.skills_training'), visible: true }]), 'Некорректное прежнее состояние меню.'],
    ['explicit with a disagreeing effect', good([legacy('navigation.attendance_team'), { key: 'navigation.skills_training', state: 'explicit', visible: true, effective_visible: false, updated_at: 'x' }]), 'Некорректный выбор меню.'],
    ['explicit with a long stamp', good([legacy('navigation.attendance_team'), { key: 'navigation.skills_training', state: 'explicit', visible: true, effective_visible: true, updated_at: 'x'.repeat(65) }]), 'Некорректный выбор меню.'],
    ['an unknown state', good([legacy('navigation.attendance_team'), { ...legacy('navigation.skills_training'), state: 'auto' }]), 'Неизвестное состояние меню.'],
  ])('%s is refused', (_name, answer, text) => {
    expect(() => parseNavigationModel(answer, 1)).toThrow(text);
  });
});
