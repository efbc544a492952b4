import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { bodyDigest } from '../../frame/journal';
import { graphHash, graphOf, headerHash, MissingField, nextVersion, payloadHash, payloadText } from './hashes';
import { COMPETENCY_FIELDS, ELEMENT_FIELDS, GATE_FIELDS, MATERIAL_FIELDS, STEP_FIELDS } from './types';

const sha = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');
const fill = (fields: readonly string[], over: Record<string, unknown> = {}) =>
  ({ ...Object.fromEntries(fields.map((f) => [f, null])), ...over }) as Record<string, unknown>;

const element = (name: string) => fill(ELEMENT_FIELDS, { name, duration_min: '1.5', id: 7, tech_step: 3 });
const gate = (name: string) => fill(GATE_FIELDS, { name, sequence: 10, id: 9 });
const step = (name: string, elements: Record<string, unknown>[], gates: Record<string, unknown>[]) => ({
  ...fill(STEP_FIELDS, { name, sequence: 10, setup_min: '2' }), id: 5, mutation_revision: 3,
  work_elements: elements, competency_requirements: [fill(COMPETENCY_FIELDS, { competency: 1 })], quality_gates: gates,
});

describe('version digests', () => {
  it('hashes the header over product, code, name and notes, with empty notes for a blank version', async () => {
    const card = { product: 12, code: 'ТК-1', name: 'Вал', notes: 'серия', id: 99, revision: 4 };
    expect(await headerHash(card, 'clone')).toBe(sha('{"code":"\\u0422\\u041a-1","name":"\\u0412\\u0430\\u043b","notes":"\\u0441\\u0435\\u0440\\u0438\\u044f","product":12}'));
    expect(await headerHash(card, 'blank')).toBe(sha('{"code":"\\u0422\\u041a-1","name":"\\u0412\\u0430\\u043b","notes":"","product":12}'));
    expect(await graphHash([], [])).toBe(sha('{"materials":[],"steps":[]}'));
  });

  it('ignores the order of every list and the ids the service adds, but not the content', async () => {
    const a = [step('Токарная', [element('A'), element('B')], [gate('G1'), gate('G2')]), step('Фрезерная', [], [])];
    const b = [step('Фрезерная', [], []), step('Токарная', [element('B'), element('A')], [gate('G2'), gate('G1')])];
    const materials = [fill(MATERIAL_FIELDS, { material: 1, qty: '2' }), fill(MATERIAL_FIELDS, { material: 2, qty: '3' })];
    const same = await graphHash(a, materials);
    expect(same).toBe(await bodyDigest(graphOf(a, materials)));
    expect(await graphHash(b, [...materials].reverse())).toBe(same);
    const other = [step('Токарная', [element('A'), element('C')], [gate('G1'), gate('G2')]), step('Фрезерная', [], [])];
    expect(await graphHash(other, materials)).not.toBe(same);
  });

  it.each([
    ['a quality gate field', (s: Record<string, any>) => delete s.quality_gates[0].checker, 'quality_gates.checker'],
    ['a work element field', (s: Record<string, any>) => delete s.work_elements[0].movable, 'work_elements.movable'],
    ['a step field', (s: Record<string, any>) => delete s.staffing_mode, 'staffing_mode'],
    ['a whole list', (s: Record<string, any>) => delete s.competency_requirements, 'step.competency_requirements'],
  ])('fails when the read omits %s, naming it', async (_label, cut, field) => {
    const s = step('Токарная', [element('A')], [gate('G1')]);
    cut(s);
    await expect(graphHash([s], [])).rejects.toThrow(new MissingField(field));
    await expect(graphHash([s], [])).rejects.toThrow(`Поле копируемой версии не получено: ${field}.`);
  });
});

describe('version numbering and balance payload', () => {
  it.each([
    [[1, 3], 'A1', 4],
    [[], 'A1', 1],
    [[2], ' A1 ', 3],
  ])('versions %j of a code give the next version', (versions, code, want) => {
    const cards = [...versions.map((version) => ({ code: 'A1', version })), { code: 'B7', version: 9 }];
    expect(nextVersion(cards, code as string)).toBe(want);
  });

  it('writes the balance payload with blanks, sorted distinct moves and the quantity without leading zeros', async () => {
    expect(payloadText(5, [9, 3, 9], '0020', 7)).toBe('{"card": 5, "moves": [3, 9], "qty": "20", "revision": 7}');
    expect(payloadText(5, [], '0', 0)).toBe('{"card": 5, "moves": [], "qty": "0", "revision": 0}');
    expect(await payloadHash(5, [9, 3], '20', 7)).toBe(sha('{"card": 5, "moves": [3, 9], "qty": "20", "revision": 7}'));
  });
});
