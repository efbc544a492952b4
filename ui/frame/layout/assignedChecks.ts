// Access to assigned quality checks for a membership without work of its own on "/mobile".

export const MOBILE_TEXT = {
  checking: 'Проверяем доступ к назначенным проверкам…',
  refusedLink: 'Ссылка не подтверждает отдельное назначение проверки.',
  notConfirmed: 'Сервер не подтвердил доступ к этой назначенной проверке.',
  defaultRefusal: 'Доступ к назначенным проверкам не подтверждён.',
} as const;

export type AssignedAccess = { state: 'granted' } | { state: 'refused'; text: string };

function obj(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** Asks the service whether the current organisation gives the user assigned checks (of one task when the query names it). */
export async function checkAssignedChecks(
  search: string,
  organization: number,
  request: (path: string) => Promise<unknown>,
): Promise<AssignedAccess> {
  const query = new URLSearchParams(search);
  if (query.has('task_kind') || query.has('workspace') || query.has('issue')) return { state: 'refused', text: MOBILE_TEXT.refusedLink };
  const tasks = query.getAll('task');
  if (tasks.length > 1 || (tasks.length === 1 && !/^[1-9]\d*$/.test(tasks[0]!))) return { state: 'refused', text: MOBILE_TEXT.refusedLink };
  const task = tasks.length === 1 ? Number(tasks[0]) : null;
  let answer: unknown;
  try {
    answer = await request(`/api/me/mobile-workspaces/${task === null ? '' : `?task=${task}`}`);
  } catch (error) {
    return { state: 'refused', text: error instanceof Error && error.message ? error.message : MOBILE_TEXT.defaultRefusal };
  }
  const a = obj(answer);
  const modes = Array.isArray(a?.modes) ? a.modes : [];
  const mode = modes.map(obj).find((m) => m?.key === 'quality' && m.scope === 'assigned_gate_only');
  const taskOk =
    task === null ||
    (mode?.task === task && Array.isArray(mode.handover_surfaces) && mode.handover_surfaces.includes('quality'));
  if (!a || a.organization !== organization || !mode || !taskOk) return { state: 'refused', text: MOBILE_TEXT.notConfirmed };
  return { state: 'granted' };
}
