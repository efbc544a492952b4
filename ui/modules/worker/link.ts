// The assignment link of "/mobile": which assignment (if any) the query names.

export type AssignmentLink =
  | { kind: 'none' }
  | { kind: 'task'; task: number; additional: boolean }
  | { kind: 'master' }
  | { kind: 'issue'; issue: string }
  | { kind: 'malformed' }
  | { kind: 'several' };

const ID = /^[1-9][0-9]{0,18}$/;

function taskId(value: string): number | null {
  if (!ID.test(value)) return null;
  const n = Number(value);
  return Number.isSafeInteger(n) ? n : null;
}

export function parseAssignmentLink(search: string): AssignmentLink {
  const q = new URLSearchParams(search);
  const tasks = q.getAll('task');
  const kinds = q.getAll('task_kind');
  const workspaces = q.getAll('workspace');
  const issues = q.getAll('issue');
  const master = workspaces.includes('master');
  if (tasks.length > 1) {
    const distinct = new Set(tasks);
    return distinct.size > 1 && tasks.every((t) => taskId(t) !== null) ? { kind: 'several' } : { kind: 'malformed' };
  }
  if (tasks.length === 1 && issues.length > 0) return { kind: 'several' };
  if (kinds.length > 1 || (kinds.length === 1 && (kinds[0] !== 'additional' || tasks.length === 0))) return { kind: 'malformed' };
  if (workspaces.length > 1 || issues.length > 1) return { kind: 'malformed' };
  if (tasks.length === 1) {
    if (workspaces.length > 0) return { kind: 'malformed' };
    const task = taskId(tasks[0]!);
    if (task === null) return { kind: 'malformed' };
    return { kind: 'task', task, additional: kinds.length === 1 };
  }
  if (issues.length === 1) return ID.test(issues[0]!) ? { kind: 'issue', issue: issues[0]! } : { kind: 'malformed' };
  if (master) return { kind: 'master' };
  return { kind: 'none' };
}

/** The workspace-list query of a link: only a single, well-formed assignment is passed on. */
export function workspacesQuery(link: AssignmentLink): string {
  if (link.kind !== 'task') return '';
  return link.additional ? `?task_kind=additional&task=${link.task}` : `?task=${link.task}`;
}
