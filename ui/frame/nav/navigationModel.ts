// The organisation's menu choices and the read-only site policy, checked before use.

export const NAVIGATION_KEYS = ['navigation.attendance_team', 'navigation.skills_training'] as const;

export interface NavigationChoice {
  key: (typeof NAVIGATION_KEYS)[number];
  state: 'legacy_unset' | 'explicit';
  visible: boolean | null;
  effective_visible: boolean;
  updated_at: string | null;
}

export interface NavigationModel {
  organization: number;
  can_edit: boolean;
  choices: NavigationChoice[];
}

export const NAV_TEXT = {
  incomplete: 'Настройки меню получены не полностью.',
  unknownKey: 'Неизвестная настройка меню.',
  badLegacy: 'Некорректное прежнее состояние меню.',
  badChoice: 'Некорректный выбор меню.',
  unknownState: 'Неизвестное состояние меню.',
  policyRefused: 'Политика возможностей выбранного завода не подтверждена.',
  countersRefused: 'Счётчики не подтверждены.',
} as const;

function obj(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** The navigation model of the organisation, or an Error with the refusal text. */
export function parseNavigationModel(value: unknown, organization: number): NavigationModel {
  const answer = obj(value);
  if (!answer || answer.organization !== organization || typeof answer.can_edit !== 'boolean' || !Array.isArray(answer.choices)) {
    throw new Error(NAV_TEXT.incomplete);
  }
  if (answer.choices.length !== 2) throw new Error(NAV_TEXT.incomplete);
  const seen = new Set<string>();
  const choices = answer.choices.map((raw): NavigationChoice => {
    const c = obj(raw);
    if (!c) throw new Error(NAV_TEXT.incomplete);
    if (!NAVIGATION_KEYS.includes(c.key as NavigationChoice['key'])) throw new Error(NAV_TEXT.unknownKey);
    if (seen.has(c.key as string)) throw new Error(NAV_TEXT.incomplete);
    seen.add(c.key as string);
    if (c.state === 'legacy_unset') {
      if (c.visible !== null || c.updated_at !== null || c.effective_visible !== true) throw new Error(NAV_TEXT.badLegacy);
    } else if (c.state === 'explicit') {
      const stamp = c.updated_at;
      if (typeof c.visible !== 'boolean' || c.effective_visible !== c.visible || typeof stamp !== 'string' || stamp === '' || stamp.length > 64) {
        throw new Error(NAV_TEXT.badChoice);
      }
    } else {
      throw new Error(NAV_TEXT.unknownState);
    }
    return {
      key: c.key as NavigationChoice['key'],
      state: c.state,
      visible: c.visible as boolean | null,
      effective_visible: c.effective_visible as boolean,
      updated_at: c.updated_at as string | null,
    };
  });
  return { organization, can_edit: answer.can_edit, choices };
}

export interface PolicyFlag {
  id: number;
  organization: number;
  key: string;
  label: string;
  enabled: boolean;
}

export interface SitePolicy {
  organization: number;
  site: number;
  flags: PolicyFlag[];
}

export function parseSitePolicy(value: unknown, organization: number, site: number): SitePolicy {
  const a = obj(value);
  const refused = () => new Error(NAV_TEXT.policyRefused);
  if (
    !a || a.organization !== organization || a.site !== site || a.policy_scope !== 'organization' ||
    a.read_only !== true || a.can_configure !== false || !Array.isArray(a.flags)
  ) {
    throw refused();
  }
  const flags = a.flags.map((raw): PolicyFlag => {
    const f = obj(raw);
    if (
      !f || typeof f.id !== 'number' || !Number.isSafeInteger(f.id) || f.id <= 0 || f.organization !== organization ||
      typeof f.key !== 'string' || typeof f.label !== 'string' || typeof f.enabled !== 'boolean'
    ) {
      throw refused();
    }
    return { id: f.id, organization, key: f.key, label: f.label, enabled: f.enabled };
  });
  return { organization, site, flags };
}

export interface HeaderSummary {
  chat: number;
  inbox: number;
}

const count = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

export function parseHeaderSummary(value: unknown, organization: number): HeaderSummary {
  const a = obj(value);
  if (
    !a || a.organization !== organization || a.scope !== 'own_header_summary' ||
    !count(a.chat_unread_count) || !count(a.inbox_unread_count) || typeof a.snapshot_at !== 'string'
  ) {
    throw new Error(NAV_TEXT.countersRefused);
  }
  return { chat: a.chat_unread_count, inbox: a.inbox_unread_count };
}

/** Badge text of an unread count. */
export function badgeText(n: number): string {
  return n > 99 ? '99+' : String(n);
}
