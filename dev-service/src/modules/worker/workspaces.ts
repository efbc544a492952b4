// The member's workspaces, and for a link to one assignment the workspaces that may open it.

import type { Db } from '../../db/database.ts';
import { badRequest, notFound } from '../../http/errors.ts';
import { parseId } from '../../http/validate.ts';
import { modesOf, MODE_TITLES, sitesOf, type Member, type ModeKey } from './access.ts';
import { operationRow } from './tasks.ts';

/** Whether an additional task (a workplace task assigned to a person) is the member's. */
function additionalTaskOf(db: Db, member: Member, task: number): boolean {
  return !!db.prepare('SELECT 1 FROM workplace_tasks WHERE id = ? AND organization_id = ? AND assignee_user_id = ?').get(task, member.organization, member.user);
}

export function workspacesAnswer(db: Db, member: Member, query: URLSearchParams): Record<string, unknown> {
  const tasks = query.getAll('task');
  const kinds = query.getAll('task_kind');
  if (tasks.length > 1) throw badRequest('Параметр task: ожидается один номер назначения.');
  const task = tasks.length === 1 ? parseId(tasks[0]) : null;
  if (tasks.length === 1 && task === null) throw badRequest('Параметр task: ожидается положительный номер назначения.');
  if (kinds.length > 1 || (kinds.length === 1 && (kinds[0] !== 'additional' || task === null))) {
    throw badRequest('Параметр task_kind: допускается только "additional" вместе с task.');
  }
  const modes: Record<string, unknown>[] = modesOf(member).map((m) => ({ ...m }));
  if (task === null) return { organization: member.organization, modes };

  if (kinds.length === 1) {
    if (!additionalTaskOf(db, member, task)) throw notFound('Поручение не найдено.');
    modes.push({ key: 'additional', title: MODE_TITLES.additional });
    return { organization: member.organization, modes, task, kind: 'additional', handover_surfaces: ['additional'] };
  }

  const op = operationRow(db, task);
  const surfaces: ModeKey[] = [];
  if (op && op.organization_id === member.organization) {
    for (const m of modes) {
      if (m.key === 'worker' && member.employee !== null && op.assignee_employee_id === member.employee.id) surfaces.push('worker');
      if (m.key === 'master' && (member.admin || sitesOf(member, 'execution', 'execution.manage').has(op.site_id))) surfaces.push('master');
      if (m.key === 'quality' && (member.admin || sitesOf(member, 'quality').has(op.site_id))) {
        surfaces.push('quality');
        // The assigned-checks entry reads its confirmation from the mode itself.
        if (m.scope === 'assigned_gate_only') Object.assign(m, { task, handover_surfaces: ['quality'] });
      }
    }
  }
  if (surfaces.length === 0) throw notFound('Назначение не найдено или недоступно.');
  return { organization: member.organization, modes, task, handover_surfaces: surfaces };
}
