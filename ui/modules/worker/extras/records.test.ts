import { describe, expect, it } from 'vitest';
import {
  counterReadingKey, documentDownloadPath, machineKey, reconcileAnswer, routineAnswerMatches, safeFileName, validCounterReading, validMachineRecord,
  type CounterReadingRecord, type MachineRecord,
} from './records';

const KEY = '3f1c2a4e-9b7d-4c1e-8a2f-0d9e8c7b6a51';
const routine = (over: Record<string, unknown> = {}, body: Record<string, unknown> = {}): CounterReadingRecord =>
  ({
    version: 1, actor: 7, organization: 1, equipment: 3, counter: null, mode: 'routine', attempted: false,
    body: { value: '13100.5', measured_at: '2026-12-14T10:00:00Z', command_key: KEY, expected_latest_reading: 12, ...body },
    ...over,
  }) as CounterReadingRecord;
const counterMode = { counter: 4, mode: 'counter' };
const counterBody = { kind: 'correction', source: 'manual', reason: 'Ошибка переноса' };

describe('counter-reading records', () => {
  it.each([
    ['a routine reading', routine(), true],
    ['a counter correction', routine(counterMode, counterBody), true],
    ['a counter routine reading without a reason', routine(counterMode, { ...counterBody, kind: 'routine', reason: '' }), true],
    ['a correction with a blank reason', routine(counterMode, { ...counterBody, reason: '  ' }), false],
    ['a routine reading with a counter', routine({ counter: 4 }), false],
    ['a routine body with counter members', routine({}, counterBody), false],
    ['a value with a comma', routine({}, { value: '1,5' }), false],
    ['a value with three decimals', routine({}, { value: '1.005' }), false],
    ['a measurement time that is no time', routine({}, { measured_at: 'вчера' }), false],
    ['an upper-case key', routine({}, { command_key: KEY.toUpperCase() }), false],
    ['a zero latest reading', routine({}, { expected_latest_reading: 0 }), false],
    ['a version 2 record', routine({ version: 2 }), false],
    ['an extra member', { ...routine(), note: '' }, false],
    ['a string actor', routine({ actor: '7' }), false],
  ])('%s is valid: %s', (_name, record, valid) => {
    expect(validCounterReading(record, counterReadingKey(7, 1, 3))).toBe(valid);
  });

  it('belongs under its own key only', () => {
    expect(validCounterReading(routine(), counterReadingKey(7, 1, 4))).toBe(false);
    expect(validCounterReading(routine(), counterReadingKey(8, 1, 3))).toBe(false);
  });

  it.each([
    ['the same reading written with trailing zeros and another zone', { value: '13100.50', measured_at: '2026-12-14T13:00:00+03:00' }, true],
    ['another value', { value: '13100.6' }, false],
    ['another key', { command_key: '00000000-0000-4000-8000-000000000000' }, false],
    ['another latest reading', { expected_latest_reading: 11 }, false],
    ['another machine', { equipment: 4 }, false],
    ['no reading id', { reading: null }, false],
  ])('an answer with %s matches: %s', (_name, change, ok) => {
    const answer = { equipment: 3, organization: 1, value: '13100.5', measured_at: '2026-12-14T10:00:00Z', command_key: KEY, expected_latest_reading: 12, reading: 13, ...change };
    expect(routineAnswerMatches(answer, routine())).toBe(ok);
  });
});

const machine = (over: Record<string, unknown> = {}, body: Record<string, unknown> = {}): MachineRecord =>
  ({
    version: 1, actor: 7, organization: 1, target: 3, step: 20, mode: 'stop', label: 'Остановка станка', attempted: true,
    body: { action: 'observe', state: 'stop', step: 20, equipment: 3, observed_at: '2026-12-14T10:00:00Z', reason: 'Нет заготовок', expected_sequence: 0, idempotency_key: KEY, ...body },
    ...over,
  }) as MachineRecord;

describe('machine-action records', () => {
  const active = machineKey(7, 1, 'stop', 3);
  it.each([
    ['a stop observation', machine(), active, true],
    ['a policy without a step', machine({ mode: 'policy', step: null }, { command_id: KEY, idempotency_key: null }), machineKey(7, 1, 'policy', 3), true],
    ['an ideal under the element key', machine({ mode: 'ideal', step: null }), machineKey(7, 1, 'ideal', 3), true],
    ['an ideal under the equipment key', machine({ mode: 'ideal', step: null }), machineKey(7, 1, 'stop', 3), false],
    ['a policy with a step', machine({ mode: 'policy' }), machineKey(7, 1, 'policy', 3), false],
    ['a stop without a step', machine({ step: null }), active, false],
    ['an unknown mode', machine({ mode: 'pause' }), active, false],
    ['a nested body', machine({}, { original: { a: 1 } }), active, false],
    ['a body with an infinite number', machine({}, { expected_sequence: Infinity }), active, false],
    ['a label over 200 characters', machine({ label: 'x'.repeat(201) }), active, false],
    ['a body without a key', machine({}, { idempotency_key: null }), active, false],
    ['a history entry under the history key', machine({ inactive: true }), machineKey(7, 1, 'stop', 3, { key: KEY }), true],
    ['a history entry under the active key', machine({ inactive: true }), active, false],
    ['an inactive false member', machine({ inactive: false }), machineKey(7, 1, 'stop', 3, { key: KEY }), false],
    ['an inactive policy', machine({ mode: 'policy', step: null, inactive: true }), machineKey(7, 1, 'policy', 3, { key: KEY }), false],
    ['a quantity with a comma', machine({ mode: 'quantity' }, { qty: '1,5' }), machineKey(7, 1, 'quantity', 3), false],
  ])('%s is valid: %s', (_name, record, key, valid) => {
    expect(validMachineRecord(record, key)).toBe(valid);
  });

  const base = { purpose: 'expired_physical_intent_v1', actor: 7, organization: 1, mode: 'stop', step: 20, equipment: 3, idempotency_key: KEY, original_at: '2026-12-14T13:00:00+03:00' };
  it.each([
    ['recorded with its own receipt', { ...base, outcome: 'recorded', receipt: { idempotency_key: KEY } }, 'recorded'],
    ['recorded with another receipt', { ...base, outcome: 'recorded', receipt: { idempotency_key: 'x' } }, null],
    ['expired with a fingerprint', { ...base, outcome: 'expired_not_recorded', fingerprint: 'a'.repeat(64) }, 'expired_not_recorded'],
    ['expired without a fingerprint', { ...base, outcome: 'expired_not_recorded' }, null],
    ['out of context', { ...base, outcome: 'inactive_context' }, 'inactive_context'],
    ['another original time', { ...base, original_at: '2026-12-14T10:00:01Z', outcome: 'inactive_context' }, null],
    ['another step', { ...base, step: 21, outcome: 'inactive_context' }, null],
    ['another purpose', { ...base, purpose: 'v2', outcome: 'inactive_context' }, null],
    ['an unknown outcome', { ...base, outcome: 'maybe' }, null],
  ])('a reconciliation answer %s reads as %s', (_name, answer, outcome) => {
    expect(reconcileAnswer(answer, machine())?.outcome ?? null).toBe(outcome);
  });
});

describe('document requests', () => {
  it.each([
    ['worker-tasks/20', 'engineering-6', '/api/me/worker-tasks/20/documents/engineering/6/download/'],
    ['master-board/tasks/20', 'standard-1', '/api/me/master-board/tasks/20/documents/standard/1/download/'],
    ['quality-board/items/20/3/0', 'engineering-2', '/api/me/quality-board/items/20/3/0/documents/engineering/2/download/'],
    ['worker-tasks/0', 'engineering-6', null],
    ['worker-tasks/20/../../admin', 'engineering-6', null],
    ['worker-tasks/20', 'engineering-06', null],
    ['worker-tasks/20', 'drawing-6', null],
    ['worker-tasks/20', 'engineering-6/../1', null],
    ['quality-board/items/20/3', 'engineering-2', null],
    ['worker-tasks/99999999999999999', 'engineering-1', null],
  ])('context %s with %s → %s', (context, id, path) => {
    expect(documentDownloadPath(context, id)).toBe(path);
  });
});

describe('download file names', () => {
  it.each([
    ['Эскиз вала 40×220', 'png', 'Эскиз вала 40×220.png'],
    ['../../etc/passwd', 'pdf', '_.._etc_passwd.pdf'],
    ['C:\\Windows\\system32', 'step', 'C_Windows_system32.step'],
    ['план\u0000\u001f\n\u007f\u0085смены', 'pdf', 'план_смены.pdf'],
    ['отчёт\u202egnp.exe', 'pdf', 'отчёт_gnp.exe.pdf'],
    ['Карта: «токарная» | v2?', 'PDF', 'Карта_ «токарная» _ v2_.pdf'],
    ['   ...   ', 'stl', 'document.stl'],
    ['///', 'obj', 'document.obj'],
    ['CON', 'txt', '_CON.txt'],
    ['nul.tar', 'gz', '_nul.tar.gz'],
    ['com1 .backup', 'pdf', '_com1 .backup.pdf'],
    ['LPT\u00b9', 'pdf', '_LPT\u00b9.pdf'],
    ['console.log', 'txt', 'console.log.txt'],
    ['Деталь.step', 'step', 'Деталь.step'],
    ['x'.repeat(300), 'glb', `${'x'.repeat(120)}.glb`],
    ['Модель', 'st/p', 'Модель'],
  ])('%j as %s is saved as %j', (title, format, name) => {
    expect(safeFileName(title, format)).toBe(name);
  });
});

import { linkedAdditionalTask } from './AdditionalTasks';

describe('additional-task links', () => {
  it.each([
    ['?task=12&task_kind=additional', 12],
    ['?task_kind=additional&task=12', 12],
    ['?task=12', null],
    ['?task=12&task_kind=additional&workspace=master', null],
    ['?task=12&task=13&task_kind=additional', null],
    ['?task=012&task_kind=additional', null],
    ['?task=99999999999999999&task_kind=additional', null],
    ['?task=12&task_kind=additional&task_kind=additional', null],
  ])('%s names task %s', (search, task) => {
    expect(linkedAdditionalTask(search)).toBe(task);
  });
});
