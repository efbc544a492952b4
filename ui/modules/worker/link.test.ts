import { describe, expect, it } from 'vitest';
import { parseAssignmentLink, workspacesQuery } from './link';
import { checkWorkspaces, chooseWorkspace, writePreference, type Workspaces } from './workspaces';
import { FRAME_TEXT } from './texts';

describe('assignment link', () => {
  it.each([
    ['', { kind: 'none' }],
    ['?task=12', { kind: 'task', task: 12, additional: false }],
    ['?task=12&task_kind=additional', { kind: 'task', task: 12, additional: true }],
    ['?workspace=master', { kind: 'master' }],
    ['?workspace=quality', { kind: 'none' }],
    ['?issue=7', { kind: 'issue', issue: '7' }],
    ['?task=12&task=13', { kind: 'several' }],
    ['?task=12&issue=7', { kind: 'several' }],
    ['?site=1&task=5', { kind: 'task', task: 5, additional: false }],
  ])('%s opens %o', (search, expected) => {
    expect(parseAssignmentLink(search)).toEqual(expected);
  });

  it.each([
    '?task=12&workspace=master', '?task_kind=additional', '?task=0', '?task=012', '?task=1.5', '?task=-3', '?task=',
    '?task=99999999999999999', '?task=12&task_kind=other', '?task=12&task_kind=additional&task_kind=additional',
    '?task=12&task=12', '?task=12&task=x', '?issue=abc', '?workspace=master&workspace=master',
  ])('%s is malformed', (search) => {
    expect(parseAssignmentLink(search)).toEqual({ kind: 'malformed' });
  });

  it('passes only a single assignment on to the workspace list', () => {
    expect(workspacesQuery(parseAssignmentLink('?task=12&task_kind=additional'))).toBe('?task_kind=additional&task=12');
    expect(workspacesQuery(parseAssignmentLink('?task=12&task=13'))).toBe('');
  });
});

describe('workspace list', () => {
  const worker = { key: 'worker', title: 'Мои операции' };
  const master = { key: 'master', title: 'Рабочее место мастера' };
  const task = { kind: 'task', task: 12, additional: false } as const;

  it.each([
    ['another organisation', { organization: 2, modes: [worker] }, { kind: 'none' }, FRAME_TEXT.invalidList],
    ['an unknown mode', { organization: 1, modes: [{ key: 'boss', title: 'x' }] }, { kind: 'none' }, FRAME_TEXT.invalidList],
    ['additional without its link', { organization: 1, modes: [{ key: 'additional', title: 'x' }] }, task, FRAME_TEXT.invalidList],
    ['another task', { organization: 1, modes: [worker], task: 13, handover_surfaces: ['worker'] }, task, FRAME_TEXT.accessNotConfirmed],
    ['a surface not granted', { organization: 1, modes: [worker], task: 12, handover_surfaces: ['master'] }, task, FRAME_TEXT.accessNotConfirmed],
    ['repeated surfaces', { organization: 1, modes: [worker], task: 12, handover_surfaces: ['worker', 'worker'] }, task, FRAME_TEXT.accessNotConfirmed],
    ['no surfaces', { organization: 1, modes: [worker], task: 12, handover_surfaces: [] }, task, FRAME_TEXT.accessNotConfirmed],
  ] as const)('%s is refused', (_name, answer, link, text) => {
    expect(() => checkWorkspaces(answer, 1, link)).toThrow(text);
  });

  it('asks when several workspaces may open the assignment, else follows link, preference and order', () => {
    const both = checkWorkspaces({ organization: 1, modes: [worker, master], task: 12, handover_surfaces: ['worker', 'master'] }, 1, task);
    expect(chooseWorkspace(both, task, null)).toMatchObject({ kind: 'ask', options: [{ key: 'worker' }, { key: 'master' }] });
    const plain: Workspaces = { modes: [worker, master] as Workspaces['modes'], surfaces: null };
    expect(chooseWorkspace(plain, { kind: 'none' }, 'master')).toEqual({ kind: 'open', mode: 'master' });
    expect(chooseWorkspace(plain, { kind: 'none' }, 'quality')).toEqual({ kind: 'open', mode: 'worker' });
    expect(chooseWorkspace({ modes: [worker] as Workspaces['modes'], surfaces: null }, { kind: 'master' }, null)).toEqual({ kind: 'refused', text: FRAME_TEXT.noMaster });
    expect(chooseWorkspace({ modes: [], surfaces: null }, { kind: 'none' }, null)).toEqual({ kind: 'none' });
  });

  it('stores the preference except for additional and controller-task modes, and reports a failed write', () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) } as Storage;
    expect(writePreference(5, 1, { key: 'master', title: '' }, storage)).toBe(true);
    expect(store.get('qor-mobile-mode:5:1')).toBe('master');
    writePreference(5, 1, { key: 'quality', title: '', scope: 'assigned_controller_task' }, storage);
    expect(store.get('qor-mobile-mode:5:1')).toBe('master');
    const broken = { getItem: () => null, setItem: () => { throw new Error('quota'); } } as unknown as Storage;
    expect(writePreference(5, 1, { key: 'worker', title: '' }, broken)).toBe(false);
  });
});
