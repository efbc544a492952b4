// Display texts of orders and steps as the plan workspace shows them.

export const ORDER_STATUS: Record<string, string> = {
  draft: 'Черновик', planned: 'В плане', in_progress: 'В работе', done: 'Готово', cancelled: 'Отменён',
};
export const COMMITMENT: Record<string, string> = {
  scenario: 'сценарий', confirmed: 'потребность подтверждена', released: 'выпущен в работу',
};
export const STEP_STATUS: Record<string, string> = {
  queue: 'В очереди', in_progress: 'В работе', done: 'Выполнен', blocked: 'Заблокирован', scrap: 'Брак',
};

export const orderStatusLabel = (s: string) => ORDER_STATUS[s] ?? 'Нет данных';
export const stepStatusLabel = (s: string) => STEP_STATUS[s] ?? 'Факт шага не сопоставлен';

const MARKER = 'QOR_PLAN_GROUP_V1\n';

/** "Группа «…» · строка n/m" for a line of a grouped entry, else the source of the order. */
export function orderSourceLabel(o: { notes: string | null; customer_name: string | null }): string {
  const notes = o.notes ?? '';
  if (notes.startsWith(MARKER)) {
    try {
      const g = JSON.parse(notes.slice(MARKER.length)) as Record<string, unknown>;
      if (typeof g.id === 'string' && typeof g.title === 'string' && Number.isInteger(g.line) && Number.isInteger(g.total) &&
        g.source === 'planning-page') {
        return `Группа «${g.title}» · строка ${g.line}/${g.total}`;
      }
    } catch {
      // plain notes
    }
  }
  return `Источник: ${notes || o.customer_name || 'производственный заказ'}`;
}

interface StepFact { id: number; status: string; snapshot: { source_step_id: number | null; source_element_id: number | null } }

/** The status of the one order step that matches an operation's source, or "unknown". */
export function stepStatusOf(steps: StepFact[], op: { source_step: number | null; source_element: number | null }): string {
  const match = steps.filter((s) => s.snapshot.source_step_id === op.source_step && s.snapshot.source_element_id === op.source_element);
  return match.length === 1 ? match[0].status : 'unknown';
}
