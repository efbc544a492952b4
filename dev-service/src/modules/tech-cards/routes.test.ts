import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
let admin: string;
beforeAll(async () => {
  svc = await startTestService();
  admin = (await svc.signIn('admin')).access;
});
afterAll(() => svc.close());

type Json = Record<string, any>;
const one = <T>(sql: string, ...args: unknown[]) => svc.db.prepare(sql).get(...args) as T;
const count = (table: string) => one<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`).n;
const itemId = (code: string) => one<{ id: number }>('SELECT id FROM items WHERE organization_id = 1 AND code = ?', code).id;
const wc = (code: string) => one<{ id: number }>('SELECT id FROM work_centers WHERE code = ?', code).id;
const cardId = (code: string, version: number) => one<{ id: number }>('SELECT id FROM tech_cards WHERE code = ? AND version = ?', code, version).id;

async function send(path: string, body: unknown, token = admin) {
  const res = await svc.post(path, body, token);
  return { status: res.status, body: (await res.json()) as Json };
}
async function read(path: string, token = admin) {
  const res = await svc.get(path, token);
  return { status: res.status, body: (await res.json()) as Json };
}

const STEP = {
  time_model: 'plain', sequence: 10, kind: 'operation', name: 'Токарная', work_center: null, equipment: null, required_equipment_kind: null,
  required_tool: null, required_tool_type: null, changeover_override_min: null, staffing_mode: 'shop_master', staff_job_title: '',
  interop_link: null, movement_from_warehouse: null, movement_from_workshop: null, movement_from_center: null,
  movement_to_warehouse: null, movement_to_workshop: null, movement_to_center: null, setup_min: '0.1', run_min: '0.2',
  batch_overhead_min: '0', move_rule: 'per_batch', wip_cap: null, allow_transfer_split: false, transfer_batch_min: '1',
  transfer_batch_multiple: '1', allow_transfer_remainder: true, wait_full_batch: false, process_hold_min: '0',
  notify_next_assignee: false, work_standard: null, notes: '',
};

async function newCard(code: string, product = 'KPM.125.02.001') {
  const r = await send('/api/tech-cards/?organization=1', { organization: 1, product: itemId(product), code, name: `Карта ${code}`, version: 1, is_active: true, notes: '' });
  expect(r.status).toBe(201);
  return r.body;
}
const addStep = (card: number, over: Json = {}, key = randomUUID()) =>
  send('/api/tech-card-steps/?organization=1', { ...STEP, work_center: wc('T01'), ...over, tech_card: card, command_id: key });

describe('cards', () => {
  it('creates a draft with no steps and refuses a second card with the same code and version', async () => {
    const card = await newCard('T-CREATE');
    expect(card).toMatchObject({ organization: 1, site: null, code: 'T-CREATE', version: 1, status: 'draft', revision: 0, steps: [], is_active: true });
    const again = await send('/api/tech-cards/?organization=1', { organization: 1, product: itemId('KPM.125.02.001'), code: 'T-CREATE', name: 'x', version: 1, is_active: true, notes: '' });
    expect(again.status).toBe(409);
  });

  it('refuses bad input with a clear 4xx and writes nothing', async () => {
    const base = { organization: 1, product: itemId('KPM.125.02.001'), code: 'T-BAD', name: 'Карта', version: 1, is_active: true, notes: '' };
    const cases: [string, Json, number, RegExp][] = [
      ['unknown product', { product: 999999 }, 400, /Изделие №999999/],
      ['bought product', { product: itemId('6208-2RS') }, 400, /покупного/],
      ['blank code', { code: '   ' }, 400, /code/],
      ['code too long', { code: 'x'.repeat(65) }, 400, /code/],
      ['extra member', { site_name: 'x' }, 400, /Лишние поля/],
      ['another organisation', { organization: 2 }, 400, /Предприятие/],
    ];
    const before = count('tech_cards');
    for (const [label, over, status, detail] of cases) {
      const r = await send('/api/tech-cards/?organization=1', { ...base, ...over });
      expect([label, r.status]).toEqual([label, status]);
      expect(r.body.detail, label).toMatch(detail);
    }
    expect(count('tech_cards')).toBe(before);
  });

  it('reads card lists in pages of up to 1000 rows while other lists keep the common limit', async () => {
    const product = itemId('KPM.125.01.001');
    const insert = svc.db.prepare(`INSERT INTO tech_cards (organization_id, site_id, product_id, code, name, version, status, created_at)
                                   VALUES (1, NULL, ?, 'T-MANY', 'x', ?, 'archived', '')`);
    svc.db.transaction(() => { for (let v = 1; v <= 1100; v += 1) insert.run(product, v); })();
    const big = await read(`/api/tech-cards/?organization=1&product=${product}&page_size=5000`);
    expect([big.body.count, big.body.results.length, big.body.next !== null]).toEqual([1100, 1000, true]);
    expect((await read('/api/items/?organization=1&page_size=5000')).body.results.length).toBeLessThanOrEqual(200);
    svc.db.prepare("DELETE FROM tech_cards WHERE code = 'T-MANY'").run();
  });

  it('lists products with Cyrillic search and their supply type', async () => {
    const r = await read('/api/products/?organization=1&search=ВАЛ&page_size=200');
    expect(r.body.results.map((p: Json) => p.code)).toEqual(expect.arrayContaining(['KPM.125.02.001', 'KPM.125.02.002']));
    const bought = await read('/api/products/?organization=1&supply_type=buy&page_size=200');
    expect(bought.body.results.every((p: Json) => p.supply_type === 'buy')).toBe(true);
  });

  it('publishes only with a step and archives the product\'s other published version', async () => {
    const draft = cardId('ТК-125-02-002', 3);
    const published = cardId('ТК-125-02-002', 2);
    const empty = await newCard('T-EMPTY');
    expect((await send(`/api/tech-cards/${empty.id}/publish/?organization=1`, {})).status).toBe(409);
    const r = await send(`/api/tech-cards/${draft}/publish/?organization=1`, {});
    expect(r.body).toMatchObject({ status: 'published', is_active: true });
    expect((await read(`/api/tech-cards/${published}/?organization=1`)).body).toMatchObject({ status: 'archived', is_active: false });
    expect((await send(`/api/tech-cards/${draft}/submit/?organization=1`, {})).status).toBe(409);
  });
});

describe('step commands', () => {
  it('applies a step once per key, raises the revisions and keeps estimates exact', async () => {
    const card = await newCard('T-STEP');
    const key = randomUUID();
    const first = await addStep(card.id, {}, key);
    expect(first.status).toBe(201);
    expect(first.body).toMatchObject({
      state: 'committed', action: 'step', operation: 'create', site_id: null, target: { operation: 'create', tech_card: card.id, step: null },
      mutation_revision: 1, card_revision: 1, result: { tech_card: card.id, setup_min: '0.1', run_min: '0.2' },
    });
    expect(first.body.target_id).toBe(first.body.result.id);
    expect((await addStep(card.id, {}, key)).body).toEqual(first.body);
    expect((await addStep(card.id, { name: 'Другая' }, key)).status).toBe(409);
    const fresh = (await read(`/api/tech-cards/${card.id}/?organization=1`)).body;
    expect(fresh).toMatchObject({ revision: 1, estimate_1: '0.3', estimate_100: '20.1' });
    expect(fresh.steps).toHaveLength(1);
    const receipt = await read(`/api/tech-card-steps/commands/${key}/?organization=1&tech_card=${card.id}`);
    expect(receipt.body).toEqual(first.body);
  });

  it('changes at the expected revision only; a blank name is a rejected receipt at the expected revision', async () => {
    const card = await newCard('T-CHANGE');
    const step = (await addStep(card.id)).body.result.id as number;
    const change = (over: Json, expected: number, key = randomUUID()) =>
      send(`/api/tech-card-steps/${step}/change/?organization=1`, { ...STEP, work_center: wc('T01'), ...over, expected_mutation_revision: expected, command_id: key });
    const ok = await change({ run_min: '1.50' }, 1);
    expect(ok.body).toMatchObject({ state: 'committed', operation: 'patch', target_id: step, mutation_revision: 2, result: { run_min: '1.5' } });
    const stale = await change({ run_min: '9' }, 1);
    expect(stale.status).toBe(409);
    const blank = await change({ name: '  ' }, 2);
    expect(blank.status).toBe(422);
    expect(blank.body).toMatchObject({ state: 'rejected', applied: false, code: 'step_validation_rejected', reason: 'invalid_name', mutation_revision: 2 });
    const state = (await read(`/api/tech-card-steps/${step}/mutation-state/?organization=1`)).body;
    expect(state).toMatchObject({ mutation_revision: 2, run_min: '1.5', name: 'Токарная', card_revision: 2 });
    const del = await send(`/api/tech-card-steps/${step}/delete/?organization=1`, { command_id: randomUUID(), expected_mutation_revision: 2 });
    expect(del.body).toMatchObject({ state: 'committed', operation: 'delete', target_id: step });
    expect(count(`tech_card_steps WHERE id = ${step}`)).toBe(0);
  });

  it('refuses malformed steps with a 4xx naming the fault, nothing written', async () => {
    const card = await newCard('T-STEP-BAD');
    const cases: [string, Json, RegExp][] = [
      ['comma decimal', { run_min: '1,5' }, /run_min/],
      ['float number', { setup_min: 2.5 }, /setup_min/],
      ['foreign work centre', { work_center: wc('V01') }, /Участок/],
      ['move with two sources', { kind: 'move', work_center: null, movement_from_center: wc('LP'), movement_from_warehouse: 1, movement_to_center: wc('T01') }, /ровно одно/],
      ['move to the same place', { kind: 'move', work_center: null, movement_from_center: wc('LP'), movement_to_center: wc('LP') }, /различаться/],
      ['move across plants', { kind: 'move', work_center: null, movement_from_center: wc('LP'), movement_to_center: wc('SV1') }, /одного завода/],
      ['machine kind not at the centre', { required_equipment_kind: 'gear' }, /вид станка/],
      ['unknown member', { colour: 'red' }, /Лишние поля/],
    ];
    const before = count('tech_card_steps');
    for (const [label, over, detail] of cases) {
      const r = await addStep(card.id, over);
      expect([label, r.status >= 400 && r.status < 500]).toEqual([label, true]);
      expect(r.body.detail, label).toMatch(detail);
    }
    expect(count('tech_card_steps')).toBe(before);
    expect((await addStep(cardId('ТК-125-02-003', 1))).status).toBe(409);
  });
});

describe('material norms', () => {
  it('adds a norm to a draft once per key, refuses bad input and published cards, and deletes with a receipt', async () => {
    const card = await newCard('T-NORM');
    const body = { command_id: randomUUID(), tech_card: card.id, material: itemId('KR45-60'), qty: '4.20', per_output_qty: '1', unit: 'кг', grade: '45', dimensions: 'ф60', blank_spec: '' };
    const r = await send('/api/tech-card-materials/?organization=1', body);
    expect(r.status).toBe(201);
    expect(r.body).toMatchObject({ state: 'committed', action: 'tech_card_material', result: { qty: '4.2', material: itemId('KR45-60'), organization: 1 } });
    expect((await send('/api/tech-card-materials/?organization=1', body)).body).toEqual(r.body);
    const bad: [Json, number][] = [[{ qty: '0' }, 400], [{ unit: ' ' }, 400], [{ material: 999999 }, 400], [{ tech_card: cardId('ТК-125-02-003', 1) }, 409]];
    for (const [over, status] of bad) expect((await send('/api/tech-card-materials/?organization=1', { ...body, ...over, command_id: randomUUID() })).status).toBe(status);
    const list = await read(`/api/tech-card-materials/?organization=1&tech_card=${card.id}`);
    expect(list.body.results).toHaveLength(1);
    const del = await send(`/api/tech-card-materials/${r.body.target_id}/delete/?organization=1`, { command_id: randomUUID(), tech_card: card.id });
    expect(del.body).toMatchObject({ state: 'committed', result: { deleted: true } });
    expect((await read(`/api/tech-cards/${card.id}/?organization=1`)).body.revision).toBe(2);
  });
});

describe('versions', () => {
  it('clones content into the next version once per key; a stale fingerprint is a rejected receipt', async () => {
    const source = (await read(`/api/tech-cards/${cardId('ТК-125-02-003', 1)}/?organization=1`)).body;
    const vs = source.version_source;
    expect(vs).toMatchObject({ can_create: true, source_card: source.id, source_revision: source.revision, modes: ['clone', 'blank'] });
    const body = { command_id: randomUUID(), mode: 'clone', source_revision: vs.source_revision, source_fingerprint: vs.source_fingerprint };
    const r = await send(`/api/tech-cards/${source.id}/new-version/?organization=1`, body);
    expect(r.status).toBe(201);
    expect(r.body).toMatchObject({
      state: 'committed', action: 'tech_card_version', target: { source_card: source.id }, source_card: source.id, mode: 'clone',
      target_version: 2, target_status: 'draft', target_revision: 0, machine_ideal_declarations_copied: false, execution_history_copied: false,
    });
    expect((await send(`/api/tech-cards/${source.id}/new-version/?organization=1`, body)).body).toEqual(r.body);
    const copy = (await read(`/api/tech-cards/${r.body.target_card}/?organization=1`)).body;
    expect(copy).toMatchObject({ status: 'draft', revision: 0, is_active: false, published_at: null, version: 2 });
    const strip = (steps: Json[]) => steps.map(({ id, tech_card, mutation_revision, can_manage_elements, work_elements, quality_gates, ...rest }) =>
      ({ ...rest, work_elements: work_elements.map(({ id: _i, tech_step: _t, ...e }: Json) => e), quality_gates: quality_gates.map(({ id: _i, tech_step: _t, ...g }: Json) => g) }));
    expect(strip(copy.steps).map(({ can_manage_time_components, ...s }: Json) => s)).toEqual(strip(source.steps).map(({ can_manage_time_components, ...s }: Json) => s));
    const check = await read(`/api/tech-cards/${source.id}/version-commands/${body.command_id}/?organization=1`);
    expect(check.body).toEqual(r.body);

    const stale = await send(`/api/tech-cards/${source.id}/new-version/?organization=1`, { ...body, command_id: randomUUID(), source_fingerprint: 'a'.repeat(64) });
    expect(stale.status).toBe(422);
    expect(stale.body).toMatchObject({ state: 'rejected', code: 'tech_card_version_validation_rejected', target_id: source.id, target: { source_card: source.id } });
    const blank = await send(`/api/tech-cards/${source.id}/new-version/?organization=1`, { ...body, command_id: randomUUID(), mode: 'blank' });
    expect(blank.body.target_version).toBe(3);
    expect((await read(`/api/tech-cards/${blank.body.target_card}/?organization=1`)).body).toMatchObject({ steps: [], notes: '' });
  });
});

describe('plant visibility and plant cards', () => {
  it('opens a portable master to a plant, read-only there, and refuses with reasons', async () => {
    const master = cardId('ТК-125-02-003', 1);
    const vis = (await read(`/api/tech-cards/${master}/site-visibility/?organization=1`)).body;
    expect(vis).toMatchObject({ card: master, owner_site: null, site_ids: [], selection: 'explicit_snapshot', can_manage_visibility: true });
    const post = (site_ids: number[], expected_revision = vis.revision) =>
      send(`/api/tech-cards/${master}/site-visibility/?organization=1`, { organization: 1, site_ids, expected_revision, command_id: randomUUID() });
    const reasons: [number[], string, string?][] = [
      [[2], 'not_portable_to_selected_site'],
      [[1, 99], 'foreign_or_inactive_site'],
      [[2, 1], 'invalid_visibility_command'],
      [[1], 'stale_card_revision', 'b'.repeat(64)],
    ];
    for (const [sites, reason, revision] of reasons) {
      const r = await post(sites, revision);
      expect([reason, r.status, r.body.code, r.body.target]).toEqual([reason, 422, 'tech_card_site_visibility_validation_rejected', { card: master, reason }]);
    }
    const ok = await post([1]);
    expect(ok.body).toMatchObject({ state: 'committed', applied: true, site_id: null, target_id: master, result: { card: master, owner_site: null, site_ids: [1] } });
    expect(ok.body.revision).toMatch(/^[0-9a-f]{64}$/);

    const planner = (await svc.signIn('site-planner')).access;
    const list = (await read('/api/tech-cards/?organization=1&site=1&page_size=200', planner)).body.results as Json[];
    const seen = list.find((c) => c.id === master)!;
    expect(seen).toMatchObject({ site: null, can_manage_steps: false, can_create_version: false });
    const ref = await read(`/api/tech-cards/${master}/site-references/?organization=1&site=1&resource=products`, planner);
    expect(ref.body.results[0].code).toBe('KPM.125.02.003');
    expect((await read(`/api/tech-cards/${master}/?organization=1&site=2`)).status).toBe(404);
    expect((await read('/api/tech-cards/?organization=1', planner)).status).toBe(403);
    const own = await send('/api/tech-cards/?organization=1&site=1', { organization: 1, site: 1, product: itemId('KPM.125.02.001'), code: 'T-PLANT', name: 'Плант', version: 1, is_active: true, notes: '' }, planner);
    expect(own.body).toMatchObject({ site: 1, status: 'draft', steps: [] });
  });
});

describe('balancing', () => {
  it('proposes moves off the bottleneck and applies them once in one new draft', async () => {
    const code = 'ТК-125-02-003';
    const published = one<{ id: number }>("SELECT id FROM tech_cards WHERE code = ? AND status = 'published'", code).id;
    const preview = (await read(`/api/tech-cards/${published}/balance-elements/?organization=1&qty=20`)).body;
    expect(preview.proposals.map((p: Json) => p.name)).toEqual(['Зачистка заусенцев']);
    const body = { apply: true, revision: preview.revision, qty: 20, moves: preview.proposals.map((p: Json) => p.element), idempotency_key: randomUUID() };
    const cards = count('tech_cards');
    const r = await send(`/api/tech-cards/${published}/balance-elements/?organization=1`, body);
    expect(r.body).toMatchObject({ state: 'committed', action: 'tech_card_balance', target_id: published });
    expect((await send(`/api/tech-cards/${published}/balance-elements/?organization=1`, body)).body).toEqual(r.body);
    expect(count('tech_cards')).toBe(cards + 1);
    const draft = (await read(`/api/tech-cards/${r.body.result.draft_card}/?organization=1`)).body;
    expect(draft.status).toBe('draft');
    expect(draft.steps[2].work_elements.map((e: Json) => e.name)).toEqual(['Чистовое точение', 'Зачистка заусенцев']);
    const stale = await send(`/api/tech-cards/${published}/balance-elements/?organization=1`, { ...body, revision: 0, idempotency_key: randomUUID() });
    expect(stale.body).toMatchObject({ state: 'rejected', reason: 'stale_card_revision' });
    const receipt = await read(`/api/tech-cards/${published}/balance-commands/${body.idempotency_key}/?organization=1`);
    expect(receipt.body).toEqual(r.body);
  });

  it('resolves movement norms with none, one and several matches', async () => {
    const gp = one<{ id: number }>("SELECT id FROM warehouses WHERE code = 'GP'").id;
    const n = async (q: string) => (await read(`/api/movement-rules/resolve/?organization=1&${q}`)).body.count;
    expect(await n(`from_type=center&from_id=${wc('LP')}&to_type=center&to_id=${wc('T02')}`)).toBe(0);
    expect(await n(`from_type=center&from_id=${wc('LP')}&to_type=center&to_id=${wc('T01')}`)).toBe(1);
    expect(await n(`from_type=center&from_id=${wc('T01')}&to_type=warehouse&to_id=${gp}`)).toBe(2);
  });
});
