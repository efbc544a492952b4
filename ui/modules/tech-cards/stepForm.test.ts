import { describe, expect, it } from 'vitest';
import type { Places } from './api';
import { checkStep, defaultStep, stepBody, type StepForm } from './stepForm';
import { STEP } from './texts';
import type { Step } from './types';

const places: Places = {
  sites: [{ id: 1, code: 'Z1', name: 'Завод 1' }, { id: 2, code: 'Z2', name: 'Завод 2' }],
  work_centers: [
    { id: 10, code: 'T01', name: 'Токарный', site: 1, workshop: 5, equipment_kinds: ['turning'] },
    { id: 20, code: 'SV1', name: 'Сварка', site: 2, workshop: 6, equipment_kinds: [] },
  ],
  workshops: [{ id: 5, code: 'MEH', name: 'Мех', site: 1 }],
  warehouses: [{ id: 7, code: 'CS', name: 'Центральный', site: 1 }, { id: 8, code: 'SM', name: 'Материалы', site: 2 }],
};

function form(values: Record<string, unknown>, extra: Partial<StepForm> = {}): StepForm {
  const f = defaultStep(10, 1);
  Object.assign(f.values, { name: 'Токарная', work_center: 10, time_model: 'plain' }, values);
  return { ...f, ...extra };
}

describe('client checks of a step', () => {
  it.each([
    ['a complete plain operation', form({}), null],
    ['a blank name', form({ name: '  ' }), STEP.needName],
    ['no work centre', form({ work_center: null }), STEP.needCenter],
    ['a centre of another plant', form({ work_center: 20 }), STEP.needCenter],
    ['a machine kind the centre lacks', form({ required_equipment_kind: 'milling' }), STEP.machineKind],
    ['job-title staffing without a title', form({ staffing_mode: 'job_title', staff_job_title: ' ' }), STEP.needJob],
    ['a move between two places of one plant', form({ kind: 'move', movement_from_warehouse: 7, movement_to_center: 10, run_min: '0' }), null],
    ['a move to the same place', form({ kind: 'move', movement_from_warehouse: 7, movement_to_warehouse: 7, run_min: '3' }), STEP.movePlaces],
    ['a move across plants', form({ kind: 'move', movement_from_warehouse: 7, movement_to_warehouse: 8, run_min: '3' }), STEP.movePlaces],
    ['a move without its end', form({ kind: 'move', movement_from_warehouse: 7, run_min: '3' }), STEP.movePlaces],
    ['a move with a comma duration', form({ kind: 'move', movement_from_warehouse: 7, movement_to_center: 10, run_min: '1,5' }), STEP.moveDuration],
    ['a move with an empty duration', form({ kind: 'move', movement_from_warehouse: 7, movement_to_center: 10, run_min: '' }), STEP.moveDuration],
    ['components with a zero output', form({ time_model: 'components' }, { components: [{ name: 'Установка', kind: 'manual', duration_min: '1', duration_basis: 'setup', reference_qty: '0' }] }), STEP.components],
    ['components with a negative time', form({ time_model: 'components' }, { components: [{ name: 'Установка', kind: 'manual', duration_min: '-1', duration_basis: 'setup', reference_qty: '1' }] }), STEP.components],
    ['a run time in exponent form', form({ run_min: '1e3' }), STEP.components],
  ])('%s', (_label, f, want) => {
    expect(checkStep(f, places)).toBe(want);
  });
});

describe('step command body', () => {
  it('sends every field, the key and, for a change, the expected mutation revision instead of the card', () => {
    const f = form({ kind: 'move', movement_from_warehouse: 7, movement_to_center: 10, run_min: '3' });
    const created = stepBody(f, { card: 4, step: null }, 'k');
    expect(created).toMatchObject({ tech_card: 4, command_id: 'k', work_center: null, movement_from_warehouse: 7, quality_gates: [], competency_requirements: [] });
    expect(created).not.toHaveProperty('expected_mutation_revision');
    expect(created).not.toHaveProperty('time_components');
    const changed = stepBody(form({}), { card: 4, step: { id: 9, mutation_revision: 6 } as Step }, 'k');
    expect(changed).toMatchObject({ expected_mutation_revision: 6, work_center: 10 });
    expect(changed).not.toHaveProperty('tech_card');
  });
});
