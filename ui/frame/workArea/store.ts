// The work area of the page on screen: the reports of its forms and what leaving it would cost.

export interface FormReport {
  dirty: boolean;
  canSave: boolean;
  message: string;
  /** A request is in flight. */
  pending: boolean;
  /** A request ended with an outcome not yet confirmed. */
  uncertain: boolean;
}

export const DEFAULT_FORM_MESSAGE = 'Сохраните карточку её кнопкой.';

/** Lesson names of the setup guide by step. */
export const STEP_NAMES: Record<number, string> = {
  1: 'Предприятие',
  2: 'Заводы и цеха',
  3: 'Участки',
  4: 'Внутренняя логистика',
  5: 'Оборудование',
  6: 'Оснастка',
  7: 'Сотрудники',
  9: 'Изделия и состав',
  10: 'Технологические карты',
  13: 'Заявки и заказы',
  14: 'Планирование',
};

export const DEFAULT_STEP = 15;

interface StoredReport extends FormReport {
  organization: number | null;
  step: number;
}

export interface AreaState {
  /** Identity of the mounted area. */
  token: object;
  step: number;
  organization: number | null;
  reports: ReadonlyMap<string, StoredReport>;
}

export interface GuardSummary {
  active: boolean;
  dirty: boolean;
  pending: boolean;
  uncertain: boolean;
}

/** Only reports of the area's own organisation and step count. */
export function summarize(area: AreaState | null): GuardSummary {
  const summary = { active: false, dirty: false, pending: false, uncertain: false };
  if (!area) return summary;
  for (const r of area.reports.values()) {
    if (r.organization !== area.organization || r.step !== area.step) continue;
    summary.dirty ||= r.dirty;
    summary.pending ||= r.pending;
    summary.uncertain ||= r.uncertain;
  }
  summary.active = summary.dirty || summary.pending || summary.uncertain;
  return summary;
}

export type LeaveKind = 'link' | 'organization' | 'history';

export const GUARD_TEXT = {
  pending: 'Запрос ещё отправляется. Дождитесь ответа, чтобы сохранить контекст операции.',
  linkChanged: 'Ссылка изменилась. Повторите переход из текущей страницы.',
  cancel: 'Отмена',
} as const;

const QUESTIONS: Record<LeaveKind, string> = {
  link: 'Перейти в другой раздел без сохранения введённых полей?',
  organization: 'Сменить предприятие без сохранения введённых полей?',
  history: 'Вернуться назад без сохранения введённых полей?',
};

export interface DialogTexts {
  title: string;
  confirm: string;
  question: string;
  /** Paragraph about an operation of unknown outcome, or null. */
  uncertainty: string | null;
}

export function dialogTexts(kind: LeaveKind, summary: GuardSummary, step: number): DialogTexts {
  let uncertainty: string | null = null;
  if (summary.uncertain) {
    const tail =
      step === 14
        ? 'Исходное изменение плана сохраняется в прежнем аккаунте и предприятии. Простое чтение не снимает запрет новых зависимых записей при неизвестном исходе; автоматической отправки нет.'
        : step === 9 || step === 10
          ? 'Исходное создание с неизвестным результатом остаётся в истории прежнего аккаунта и предприятия. Можно явно проверить текущий каталог; повторной отправки нет.'
          : 'Исходный запрос с неизвестным результатом остаётся на устройстве для явного повторения в прежнем аккаунте и предприятии. Автоматической отправки нет.';
    uncertainty = `Уже проведённые операции не отменяются. ${tail}`;
  }
  return {
    title: summary.dirty ? 'Остались несохранённые поля' : 'Есть неподтверждённая операция',
    confirm: summary.dirty ? 'Перейти без сохранения полей' : 'Перейти, сохранив запрос',
    question: QUESTIONS[kind],
    uncertainty,
  };
}

/** A plain same-window click on a link to another page (not merely another fragment). */
export function isGuardedLinkClick(
  event: Pick<MouseEvent, 'button' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'defaultPrevented'>,
  link: { href: string; target: string; hasDownload: boolean },
  current: string,
): boolean {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return false;
  if (link.hasDownload || (link.target !== '' && link.target !== '_self')) return false;
  let to: URL;
  let from: URL;
  try {
    to = new URL(link.href, current);
    from = new URL(current);
  } catch {
    return false;
  }
  return to.origin !== from.origin || to.pathname !== from.pathname || to.search !== from.search;
}

type Listener = () => void;

/** One store for the page on screen; the area component owns it while mounted. */
class WorkAreaStore {
  private area: AreaState | null = null;
  private listeners = new Set<Listener>();

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): AreaState | null => this.area;

  private publish(next: AreaState | null): void {
    this.area = next;
    this.listeners.forEach((l) => l());
  }

  /** Opens an area; returns its closing function. */
  open(step: number, organization: number | null): () => void {
    const token = {};
    this.publish({ token, step, organization, reports: new Map() });
    return () => {
      if (this.area?.token === token) this.publish(null);
    };
  }

  setOrganization(organization: number | null): void {
    if (this.area && this.area.organization !== organization) this.publish({ ...this.area, organization });
  }

  report(id: string, report: FormReport, organization: number | null, step: number): void {
    if (!this.area) return;
    const reports = new Map(this.area.reports);
    reports.set(id, { ...report, organization, step });
    this.publish({ ...this.area, reports });
  }

  remove(id: string): void {
    if (!this.area?.reports.has(id)) return;
    const reports = new Map(this.area.reports);
    reports.delete(id);
    this.publish({ ...this.area, reports });
  }
}

export const workAreaStore = new WorkAreaStore();
