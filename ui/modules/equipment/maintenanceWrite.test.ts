import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bodyDigest } from './journalSeam';
import { checkMaintenanceWrite, startMaintenanceWrite, writeKey, writePending, type WriteScope } from './maintenanceWrite';

const scope: WriteScope = { actor: 4, organization: 1, site: 2, equipment: 7 };
const machine = { id: 7, organization: 1, site: 2, work_center: 5, can_read_maintenance: true, can_manage_maintenance: true, can_record_counters: true };

/** A stand-in service for one regimen creation: the stored row can be altered to play another writer. */
function fakeService(opts: { result?: (body: Record<string, unknown>) => Record<string, unknown> } = {}) {
  const state: { receipt: Record<string, unknown> | null; row: Record<string, unknown> | null; posts: number } = { receipt: null, row: null, posts: 0 };
  const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const path = new URL(url, 'http://x').pathname;
    if (path === '/api/equipment/7/') return answer(200, machine);
    if (path === '/api/maintenance-regimens/' && init.method === 'POST') {
      state.posts += 1;
      const body = JSON.parse(String(init.body)) as Record<string, unknown>;
      const { command_id: _key, ...fields } = body;
      state.row = { id: 11, baseline_on: '2026-12-14', ...fields, ...opts.result?.(fields) };
      state.receipt = {
        state: 'committed', applied: true, code: null, action: 'maintenance_command', command_id: body.command_id, actor_id: 4, organization_id: 1,
        site_id: 2, target_id: 7, body_hash: await bodyDigest(body), result: { ...state.row },
        target: { equipment: 7, operation: 'create', resource: 'factory.maintenanceregimen', target_id: null },
      };
      return answer(201, state.receipt);
    }
    if (path.startsWith('/api/maintenance-regimens/commands/')) return state.receipt ? answer(200, state.receipt) : answer(404, { detail: 'Не найдено.' });
    if (path === '/api/maintenance-regimens/11/') return answer(200, state.row);
    return answer(404, { detail: 'Не найдено.' });
  });
  return state;
}

const fields = { equipment: 7, name: 'ТО-250', calendar_days: null, counter_type: 'motor_hours', counter_interval: '250', counter_threshold: null, baseline_reading: 3 };

beforeEach(() => sessionStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('maintenance write', () => {
  it('removes its record after the receipt, the own receipt and the fresh row agree, decimals written differently included', async () => {
    const service = fakeService({ result: () => ({ counter_interval: '250.00' }) });
    const outcome = await startMaintenanceWrite(scope, 'maintenance-regimens', 'create', null, fields);
    expect(outcome).toMatchObject({ state: 'committed', text: 'Запись ТО подтверждена.' });
    expect(writePending(scope)).toBe(false);
    expect(service.posts).toBe(1);
  });

  it('keeps the record when the fresh row differs, refuses a new write, and settles by the check without sending again', async () => {
    const service = fakeService();
    const first = startMaintenanceWrite(scope, 'maintenance-regimens', 'create', null, fields);
    // Another writer changes the row between the answer and the fresh read.
    const original = globalThis.fetch;
    vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
      if (new URL(url, 'http://x').pathname === '/api/maintenance-regimens/11/' && service.row) {
        return new Response(JSON.stringify({ ...service.row, name: 'Другое' }), { status: 200, headers: { 'Content-Type': 'application/json' } });
      }
      return original(url, init);
    });
    const outcome = await first;
    expect(outcome.state).toBe('unknown');
    expect(outcome.text).toMatch(/^Свежая карточка отличается от подтверждённой команды ТО\./);
    expect(sessionStorage.getItem(writeKey(scope))).not.toBeNull();
    expect(await startMaintenanceWrite(scope, 'maintenance-regimens', 'create', null, fields)).toEqual({ state: 'refused', text: 'Сначала проверьте исходную запись ТО.' });

    vi.stubGlobal('fetch', original);
    expect(await checkMaintenanceWrite(scope)).toMatchObject({
      state: 'committed',
      text: 'Исходная команда подтверждена собственной квитанцией и свежим чтением. Повторная запись не отправлялась.',
    });
    expect(writePending(scope)).toBe(false);
    expect(service.posts).toBe(1);
  });

  it('keeps the record when the committed fields differ from the input', async () => {
    fakeService({ result: () => ({ name: 'ТО-500' }) });
    const outcome = await startMaintenanceWrite(scope, 'maintenance-regimens', 'create', null, fields);
    expect(outcome.text).toMatch(/^Подтверждённые поля отличаются от исходного ввода ТО\./);
    expect(writePending(scope)).toBe(true);
  });

  it('stores a record of exactly the described members before sending', async () => {
    fakeService();
    let stored: unknown = null;
    const original = globalThis.fetch;
    vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
      if (init?.method === 'POST') stored = JSON.parse(sessionStorage.getItem(writeKey(scope))!);
      return original(url, init);
    });
    await startMaintenanceWrite(scope, 'maintenance-regimens', 'create', null, fields);
    expect(Object.keys(stored as object).sort()).toEqual(
      ['actor', 'body_hash', 'command_id', 'equipment', 'expected_fields', 'expected_values_hash', 'operation', 'organization', 'resource', 'site', 'target_id'],
    );
    expect(stored).toMatchObject({ resource: 'maintenance-regimens', operation: 'create', target_id: null, expected_fields: Object.keys(fields) });
  });
});
