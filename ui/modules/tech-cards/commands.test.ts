import { describe, expect, it } from 'vitest';
import type { GuardedRecord } from '../../frame/journal';
import {
  sameValue, stepFieldMismatch, stepReceiptMismatch, versionReceiptMismatch, visibilityReceiptMismatch,
  type StepTarget, type VersionTarget, type VisibilityTarget,
} from './commands';
import { STEP_FIELDS } from './types';

const KEY = '0b6c1f0e-4c2a-4d0e-9f1a-2b3c4d5e6f70';
const HASH = 'a'.repeat(64);

function record<T>(target: T, body: Record<string, unknown>, site: number | null = 2): GuardedRecord<T> {
  return { actor: 7, organization: 1, site, target, command_id: KEY, body: { ...body, command_id: KEY }, body_hash: HASH, createdAt: Date.now() };
}

const common = (site: number | null = 2) => ({
  command_id: KEY, actor_id: 7, organization_id: 1, site_id: site, body_hash: HASH, code: null, reason: null,
});

describe('step receipts', () => {
  const change = record<StepTarget>({ operation: 'patch', tech_card: 40, step: 9 }, { expected_mutation_revision: 3 });
  const create = record<StepTarget>({ operation: 'create', tech_card: 40, step: null }, {});
  const committed = (over: Record<string, unknown> = {}) => ({
    ...common(), state: 'committed', applied: true, action: 'step', operation: 'patch', target_id: 9,
    target: { operation: 'patch', tech_card: 40, step: 9 }, mutation_revision: 4, result: { id: 9, tech_card: 40 }, ...over,
  });
  const rejected = (over: Record<string, unknown> = {}) => ({
    ...common(), state: 'rejected', applied: false, action: 'step', code: 'step_validation_rejected', reason: 'invalid_name',
    target_id: 9, target: { operation: 'patch', tech_card: 40, step: 9 }, mutation_revision: 3, result: null, ...over,
  });

  it.each([
    ['a matching commit', change, committed(), null],
    ['a commit of a new step', create, committed({ operation: 'create', target_id: 12, target: create.target, result: { id: 12, tech_card: 40 } }), null],
    ['a blank-name rejection at the expected revision', change, rejected(), null],
    ['a blank-name rejection of a new step', create, rejected({ target_id: null, target: create.target, mutation_revision: null }), null],
    ['a rejection for another reason', change, rejected({ reason: 'stale_revision' }), 'reason'],
    ['a rejection without a reason', change, rejected({ reason: null }), 'reason'],
    ['a rejection at another revision', change, rejected({ mutation_revision: 4 }), 'mutation_revision'],
    ['another operation', change, committed({ operation: 'create' }), 'operation'],
    ['a result of another card', change, committed({ result: { id: 9, tech_card: 41 } }), 'result'],
    ['a result of another step', change, committed({ result: { id: 10, tech_card: 40 } }), 'result'],
    ['a negative mutation revision', change, committed({ mutation_revision: -1 }), 'mutation_revision'],
    ['another plant', change, committed({ site_id: 3 }), 'site_id'],
    ['another actor', change, committed({ actor_id: 8 }), 'actor_id'],
    ['another body', change, committed({ body_hash: 'b'.repeat(64) }), 'body_hash'],
  ])('%s', (_label, rec, receipt, want) => {
    expect(stepReceiptMismatch(receipt, rec as GuardedRecord<StepTarget>)).toBe(want);
  });

  it('compares the sent fields with the fresh step, times as decimals', () => {
    const body: Record<string, unknown> = Object.fromEntries(STEP_FIELDS.map((f) => [f, null]));
    Object.assign(body, { name: 'Токарная', setup_min: '1.50', run_min: '0', sequence: 10, allow_transfer_remainder: true });
    const fresh = { ...body, setup_min: '1.5', run_min: '0.000', id: 9 };
    expect(stepFieldMismatch(body, fresh)).toBeNull();
    expect(stepFieldMismatch(body, { ...fresh, setup_min: '1.51' })).toBe('setup_min');
    expect(stepFieldMismatch(body, { ...fresh, allow_transfer_remainder: false })).toBe('allow_transfer_remainder');
    const components = { ...body, time_components: [{ name: 'Установка', kind: 'manual', duration_min: '2', duration_basis: 'setup', reference_qty: '1' }] };
    expect(stepFieldMismatch(components, { ...fresh, work_elements: [] })).toBe('time_components');
    expect(stepFieldMismatch(components, { ...fresh, work_elements: [{ ...components.time_components[0], duration_min: '2.0' }] })).toBeNull();
    expect(sameValue('10', 10)).toBe(false);
  });
});

describe('visibility receipts', () => {
  const rec = record<VisibilityTarget>({ card: 40 }, { organization: 1, site_ids: [2, 5], expected_revision: HASH }, null);
  const base = { ...common(null), action: 'tech_card_site_visibility', target_id: 40 };
  it.each([
    ['a commit with the same plants', { ...base, state: 'committed', applied: true, revision: 'c'.repeat(64), target: { card: 40 }, result: { card: 40, owner_site: null, site_ids: [2, 5] } }, null],
    ['a commit with other plants', { ...base, state: 'committed', applied: true, revision: 'c'.repeat(64), target: { card: 40 }, result: { card: 40, owner_site: null, site_ids: [2] } }, 'result.site_ids'],
    ['a commit without a revision', { ...base, state: 'committed', applied: true, revision: 'x', target: { card: 40 }, result: { card: 40, owner_site: null, site_ids: [2, 5] } }, 'revision'],
    ['a rejection with its reason', { ...base, state: 'rejected', applied: false, code: 'tech_card_site_visibility_validation_rejected', target: { card: 40, reason: 'stale_card_revision' } }, null],
    ['a rejection without a reason', { ...base, state: 'rejected', applied: false, code: 'tech_card_site_visibility_validation_rejected', target: { card: 40 } }, 'target'],
    ['a plant-scoped receipt', { ...base, site_id: 2, state: 'committed', applied: true }, 'scope'],
  ])('%s', (_label, receipt, want) => {
    expect(visibilityReceiptMismatch(receipt, rec)).toBe(want);
  });
});

describe('version receipts', () => {
  const body = { mode: 'clone', source_revision: 4, source_fingerprint: 'f'.repeat(64) };
  const rec = record<VersionTarget>({ source: 40, mode: 'clone', graphHash: HASH, headerHash: HASH }, body, null);
  const ok = {
    ...common(null), state: 'committed', applied: true, action: 'tech_card_version', target_id: 40, target: { source_card: 40, mode: 'clone' },
    source_card: 40, source_revision: 4, source_fingerprint: 'f'.repeat(64), mode: 'clone', payload_hash: HASH, target_card: 41,
    target_version: 3, target_status: 'draft', target_revision: 0, machine_ideal_declarations_copied: false, execution_history_copied: false,
  };
  it.each([
    ['a confirmed new draft', ok, null],
    ['a rejection of this command', { ...common(null), state: 'rejected', applied: false, action: 'tech_card_version', code: 'tech_card_version_validation_rejected', target_id: 40, target: { source_card: 40 } }, null],
    ['another source revision', { ...ok, source_revision: 3 }, 'source_revision'],
    ['copied execution history', { ...ok, execution_history_copied: true }, 'execution_history_copied'],
    ['a published target', { ...ok, target_status: 'published' }, 'target_status'],
    ['the source as target', { ...ok, target_card: 40 }, 'target_card'],
    ['another payload', { ...ok, payload_hash: 'b'.repeat(64) }, 'payload_hash'],
  ])('%s', (_label, receipt, want) => {
    expect(versionReceiptMismatch(receipt, rec)).toBe(want);
  });
});
