import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../../frame/api/client';

const service = vi.hoisted(() => ({ sendRoutineReading: vi.fn(), postMachine: vi.fn(), sendPolicy: vi.fn(), readPolicy: vi.fn() }));
vi.mock('./api', async (original) => ({ ...(await original<typeof import('./api')>()), ...service }));

import { closeChecked, currentDecision, decidePolicy, observe, reconcileObservation, repeatObservation, stepMachineRecord } from './machineCommands';
import { recordRoutine, retryRoutine, storedRoutine } from './meterCommands';
import { counterReadingKey, machineKey } from './records';
import { MACHINE_TEXT, METER_TEXT } from './texts';

beforeEach(() => {
  vi.clearAllMocks();
  Object.defineProperty(navigator, 'locks', { configurable: true, value: { request: (_n: string, _o: object, work: () => unknown) => work() } });
});
afterEach(() => {
  localStorage.clear();
  Object.defineProperty(navigator, 'locks', { configurable: true, value: undefined });
});

const echo = (body: Record<string, unknown>) => ({ ...body, equipment: 3, organization: 1, reading: 40 });

describe('routine readings', () => {
  it('keep the stored body through an unknown outcome and send it unchanged until confirmed', async () => {
    service.sendRoutineReading.mockRejectedValueOnce(new TypeError('network'));
    expect((await recordRoutine(7, 1, 3, '120.5', 39)).text).toBe(METER_TEXT.unknown);
    const stored = storedRoutine(7, 1, 3);
    expect(stored).toMatchObject({ mode: 'routine', attempted: true, body: { value: '120.5', expected_latest_reading: 39 } });
    expect((await recordRoutine(7, 1, 3, '121', 39)).text).toBe(METER_TEXT.busy);
    // A 409 on the second attempt is not final: the record stays.
    service.sendRoutineReading.mockRejectedValueOnce(new ApiError('stale', 409));
    expect((await retryRoutine(7, 1, 3)).state).toBe('unknown');
    service.sendRoutineReading.mockImplementationOnce(async (_o: number, _e: number, body: Record<string, unknown>) => echo({ ...body, value: '120.50' }));
    expect((await retryRoutine(7, 1, 3)).state).toBe('confirmed');
    const bodies = service.sendRoutineReading.mock.calls.map((c) => c[2]);
    expect(new Set(bodies.map((b) => JSON.stringify(b))).size).toBe(1);
    expect(localStorage.getItem(counterReadingKey(7, 1, 3))).toBeNull();
  });

  it('drop a reading refused on its first attempt, and keep one whose answer does not match', async () => {
    service.sendRoutineReading.mockRejectedValueOnce(new ApiError('Последнее показание станка изменилось.', 409));
    expect((await recordRoutine(7, 1, 3, '120', 39)).state).toBe('refused');
    expect(storedRoutine(7, 1, 3)).toBeNull();
    service.sendRoutineReading.mockImplementationOnce(async (_o: number, _e: number, body: Record<string, unknown>) => echo({ ...body, value: '12' }));
    expect((await recordRoutine(7, 1, 3, '120', 39)).text).toBe(METER_TEXT.mismatch);
    expect(storedRoutine(7, 1, 3)).not.toBeNull();
  });

  it('refuse to start without Web Locks', async () => {
    Object.defineProperty(navigator, 'locks', { configurable: true, value: undefined });
    expect((await recordRoutine(7, 1, 3, '120', 39)).text).toBe(METER_TEXT.noLocks);
    expect(service.sendRoutineReading).not.toHaveBeenCalled();
  });
});

describe('machine observations', () => {
  const o = { step: 20, equipment: 3, state: 'stop' as const, reason: 'Нет заготовок', expectedSequence: 4 };
  const base = (body: Record<string, unknown>) => ({
    purpose: 'expired_physical_intent_v1', actor: 7, organization: 1, mode: 'stop', step: 20, equipment: 3,
    idempotency_key: body.original && (body.original as Record<string, unknown>).idempotency_key, original_at: (body.original as Record<string, unknown>).observed_at,
  });

  it('block the step while a record is open and settle it by reconciliation', async () => {
    service.postMachine.mockRejectedValueOnce(new TypeError('network'));
    expect((await observe(7, 1, o)).text).toBe(MACHINE_TEXT.unknown);
    expect(stepMachineRecord(7, 1, 20)).toBe('open');
    expect(stepMachineRecord(7, 1, 21)).toBe('none');
    service.postMachine.mockImplementationOnce(async (_o: number, body: Record<string, unknown>) => ({ ...base(body), outcome: 'expired_not_recorded', fingerprint: 'f'.repeat(64) }));
    expect((await reconcileObservation(7, 1, 3)).state).toBe('confirmed');
    expect(stepMachineRecord(7, 1, 20)).toBe('none');
  });

  it('move a record into history when its context closed, or on 403 only after five minutes', async () => {
    service.postMachine.mockRejectedValueOnce(new TypeError('network'));
    await observe(7, 1, o);
    const key = JSON.parse(localStorage.getItem(machineKey(7, 1, 'stop', 3))!).body.idempotency_key as string;
    service.postMachine.mockRejectedValueOnce(new ApiError('Нет доступа', 403));
    expect((await reconcileObservation(7, 1, 3)).state).toBe('unknown');
    service.postMachine.mockRejectedValueOnce(new ApiError('Нет доступа', 403));
    expect((await reconcileObservation(7, 1, 3, Date.now() + 301_000)).text).toBe(MACHINE_TEXT.movedToHistory);
    expect(localStorage.getItem(machineKey(7, 1, 'stop', 3))).toBeNull();
    expect(JSON.parse(localStorage.getItem(machineKey(7, 1, 'stop', 3, { key }))!)).toMatchObject({ inactive: true });
    expect(stepMachineRecord(7, 1, 20)).toBe('none');
  });

  it('count an unreadable record as blocking', () => {
    localStorage.setItem(machineKey(7, 1, 'stop', 3), '{"version":1');
    expect(stepMachineRecord(7, 1, 20)).toBe('damaged');
  });
});

describe('machine policy decisions', () => {
  it('keep a decision whose answer skips a revision, and close it only on the user word after reading the current one', async () => {
    service.sendPolicy.mockImplementationOnce(async (_o: number, equipment: number, body: Record<string, unknown>) => ({ equipment, basis: body.basis, command_id: body.command_id, revision: 3 }));
    expect((await decidePolicy(7, 1, 3, 'machine_time', 1)).text).toBe(MACHINE_TEXT.mismatch);
    expect(await observe(7, 1, { step: 20, equipment: 3, state: 'run', reason: '', expectedSequence: 0 })).toMatchObject({ state: 'refused', text: MACHINE_TEXT.busy });
    service.sendPolicy.mockImplementationOnce(async (_o: number, equipment: number, body: Record<string, unknown>) => ({ equipment, basis: body.basis, command_id: body.command_id, revision: 2 }));
    expect((await repeatObservation(7, 1, 3)).state).toBe('confirmed');
    expect(service.sendPolicy.mock.calls[1][2]).toEqual(service.sendPolicy.mock.calls[0][2]);

    service.sendPolicy.mockRejectedValueOnce(new TypeError('network'));
    expect((await decidePolicy(7, 1, 3, 'labor_time', 2)).state).toBe('unknown');
    service.readPolicy.mockResolvedValueOnce({ equipment: 3, basis: 'labor_time', revision: 3 });
    expect(await currentDecision(1, 3)).toContain('по времени работы исполнителя');
    expect((await closeChecked(7, 1, 3)).text).toBe(MACHINE_TEXT.closed);
    expect(localStorage.getItem(machineKey(7, 1, 'policy', 3))).toBeNull();
  });
});
