import { describe, expect, it } from 'vitest';
import { checkAssignedChecks, MOBILE_TEXT } from './assignedChecks';

const mode = { key: 'quality', scope: 'assigned_gate_only' };

describe('access to assigned checks', () => {
  it.each<[string, string, unknown, string | null, string | null]>([
    ['confirmed mode', '', { organization: 4, modes: [mode] }, '/api/me/mobile-workspaces/', null],
    ['confirmed for one task', '?task=12', { organization: 4, modes: [{ ...mode, task: 12, handover_surfaces: ['quality'] }] }, '/api/me/mobile-workspaces/?task=12', null],
    ['task answer without the quality surface', '?task=12', { organization: 4, modes: [{ ...mode, task: 12, handover_surfaces: [] }] }, '/api/me/mobile-workspaces/?task=12', MOBILE_TEXT.notConfirmed],
    ['answer for another task', '?task=12', { organization: 4, modes: [{ ...mode, task: 13, handover_surfaces: ['quality'] }] }, '/api/me/mobile-workspaces/?task=12', MOBILE_TEXT.notConfirmed],
    ['answer of another organisation', '', { organization: 5, modes: [mode] }, '/api/me/mobile-workspaces/', MOBILE_TEXT.notConfirmed],
    ['a wider scope', '', { organization: 4, modes: [{ key: 'quality', scope: 'all' }] }, '/api/me/mobile-workspaces/', MOBILE_TEXT.notConfirmed],
    ['a link naming a task kind', '?task_kind=gate', null, null, MOBILE_TEXT.refusedLink],
    ['a link naming a workspace', '?workspace=3', null, null, MOBILE_TEXT.refusedLink],
    ['a link naming an issue', '?issue=3', null, null, MOBILE_TEXT.refusedLink],
    ['a malformed task', '?task=012', null, null, MOBILE_TEXT.refusedLink],
  ])('%s', async (_name, search, answer, asked, refusal) => {
    const seen: string[] = [];
    const result = await checkAssignedChecks(search, 4, async (path) => {
      seen.push(path);
      return answer;
    });
    expect(seen).toEqual(asked === null ? [] : [asked]);
    expect(result.state === 'refused' ? result.text : null).toBe(refusal);
  });

  it('a refused request shows its own text', async () => {
    const result = await checkAssignedChecks('', 4, () => Promise.reject(new Error('Нет доступа.')));
    expect(result).toEqual({ state: 'refused', text: 'Нет доступа.' });
  });
});
