import { describe, expect, it } from 'vitest';
import { expectedValues, expectedValuesHash, normaliseDecimal } from './commands';
import { checkWriteReceipt, type WriteRecord } from './maintenanceWrite';
import { readingMatches, type ReadingIntent } from './readingIntent';

describe('expected values', () => {
  it.each([
    ['1', '1'], ['1.0', '1'], ['1.000', '1'], ['01.50', '1.5'], ['0.00', '0'], ['250.25', '250.25'], ['1,5', '1,5'],
  ])('normalises the decimal %s to %s', (text, want) => expect(normaliseDecimal(text)).toBe(want));

  it('hashes "1", "1.0" and "1.000" alike, trims texts, and tells other values apart', async () => {
    const fields = ['equipment', 'name', 'counter_interval'];
    const hash = (interval: string, name = 'ТО-1') => expectedValuesHash('maintenance-regimens', { equipment: 3, name, counter_interval: interval }, fields);
    const base = await hash('1');
    expect(await hash('1.0')).toBe(base);
    expect(await hash('1.000')).toBe(base);
    expect(await hash('1', '  ТО-1\u00a0')).toBe(base);
    expect(await hash('1.01')).not.toBe(base);
    expect(await hash('1', 'ТО-2')).not.toBe(base);
    expect(base).toMatch(/^[0-9a-f]{64}$/);
  });

  it('takes only the expected fields, a missing one as null', () => {
    expect(expectedValues('equipment-counters', { equipment: 1, unit: ' ч ', id: 9 }, ['unit', 'initial_reading'])).toEqual({ unit: 'ч', initial_reading: null });
  });
});

const record: WriteRecord = {
  actor: 4, organization: 1, site: 2, equipment: 7, resource: 'maintenance-regimens', operation: 'update', target_id: 11,
  command_id: '0f0e0d0c-0b0a-4908-8706-050403020100', body_hash: 'a'.repeat(64), expected_fields: ['name'], expected_values_hash: 'b'.repeat(64),
};
const receipt = (over: Record<string, unknown> = {}) => ({
  state: 'committed', applied: true, code: null, action: 'maintenance_command', command_id: record.command_id, actor_id: 4, organization_id: 1,
  site_id: 2, target_id: 7, body_hash: 'a'.repeat(64), result: { id: 11 },
  target: { equipment: 7, operation: 'update', resource: 'factory.maintenanceregimen', target_id: 11 }, ...over,
});

describe('maintenance receipt', () => {
  it('accepts a committed and a rejected receipt of the command', () => {
    expect(checkWriteReceipt(receipt(), record)).toBe('committed');
    expect(checkWriteReceipt(receipt({ state: 'rejected', applied: false, code: 'maintenance_command_validation_rejected', result: null }), record)).toBe('rejected');
  });

  it.each([
    ['another key', { command_id: '1f0e0d0c-0b0a-4908-8706-050403020100' }],
    ['another actor', { actor_id: 5 }],
    ['another organisation', { organization_id: 2 }],
    ['another plant', { site_id: 3 }],
    ['the record as target id', { target_id: 11 }],
    ['another action', { action: 'site_material_command' }],
    ['another body', { body_hash: 'c'.repeat(64) }],
    ['another model', { target: { equipment: 7, operation: 'update', resource: 'factory.maintenanceevent', target_id: 11 } }],
    ['another operation', { target: { equipment: 7, operation: 'create', resource: 'factory.maintenanceregimen', target_id: 11 } }],
    ['another target record', { target: { equipment: 7, operation: 'update', resource: 'factory.maintenanceregimen', target_id: 12 } }],
    ['an extra target member', { target: { equipment: 7, operation: 'update', resource: 'factory.maintenanceregimen', target_id: 11, site: 2 } }],
  ])('refuses %s as a receipt of another command', (_name, over) => {
    expect(() => checkWriteReceipt(receipt(over), record)).toThrow('Исходная команда и её результат не подтверждены.');
  });

  it.each([
    ['committed but not applied', { applied: false }],
    ['committed without a result', { result: null }],
    ['rejected without its code', { state: 'rejected', applied: false, code: 'other_validation_rejected' }],
    ['rejected yet applied', { state: 'rejected', applied: true, code: 'maintenance_command_validation_rejected' }],
    ['pending', { state: 'pending' }],
  ])('refuses %s as not terminal', (_name, over) => {
    expect(() => checkWriteReceipt(receipt(over), record)).toThrow('Терминальный результат команды ТО не подтверждён.');
  });
});

describe('reading receipt', () => {
  const intent: ReadingIntent = {
    version: 1, actor: 4, organization: 1, equipment: 7, counter: 3, mode: 'counter', attempted: true,
    body: { value: '1250.5', measured_at: '2026-12-14T10:00:00+03:00', command_key: record.command_id, expected_latest_reading: 8, kind: 'correction', source: 'manual', reason: ' Ошибка ' },
  };
  const answer = (over: Record<string, unknown> = {}) => ({
    state: 'committed', applied: true, command_id: record.command_id, actor_id: 4, organization_id: 1, target_id: 7,
    result: { counter: 3, recorded_by: 4, command_key: record.command_id, kind: 'correction', source: 'manual', reason: 'Ошибка', value: '1250.50', measured_at: '2026-12-14T07:00:00.000Z', ...over },
  });
  it.each([
    ['the same reading (value and time written differently)', {}, true],
    ['another counter', { counter: 4 }, false],
    ['another author', { recorded_by: 5 }, false],
    ['another key', { command_key: 'x' }, false],
    ['another kind', { kind: 'reset' }, false],
    ['an untrimmed reason', { reason: ' Ошибка ' }, false],
    ['another value', { value: '1250.51' }, false],
    ['another instant', { measured_at: '2026-12-14T10:00:00.000Z' }, false],
  ])('%s', (_name, over, ok) => expect(readingMatches(answer(over), intent)).toBe(ok));
});
