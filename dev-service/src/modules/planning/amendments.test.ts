import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bodyHash } from '../../http/canonical.ts';
import { startTestService, type TestService } from '../../../tests/helpers.ts';

let svc: TestService;
let org: string;
let plant: string;
beforeAll(async () => {
  svc = await startTestService();
  org = (await svc.signIn('planner')).access;
  plant = (await svc.signIn('site-planner')).access;
});
afterAll(() => svc.close());

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const json = async (res: Response | Promise<Response>): Promise<any> => (await res).json();
const count = (table: string) => (svc.db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n;
const P = '?organization=1&site=1';

describe('a plant change of a general plan', () => {
  it('is created, edited, submitted, decided by another person and published; bad commands write nothing', async () => {
    const slices = await json(svc.get(`/api/plan-site-slices/${P}`, plant));
    expect(slices).toMatchObject({ organization_id: 1, site_id: 1, has_more: false });
    const item = slices.items[0];
    expect(item.slice_url).toBe(`/api/plans/${item.parent_plan_id}/site-slice/1/`);
    const slice = await json(svc.get(item.slice_url + P, plant));
    expect(slice.order_ids.length).toBeGreaterThan(0);
    expect(slice.operations.every((o: { work_center_id: number }) => o.work_center_id > 0)).toBe(true);

    const create = (over: Record<string, unknown> = {}) =>
      ({ parent_plan_id: item.parent_plan_id, site_id: 1, expected_revision_id: item.base_revision_id, command_id: randomUUID(), ...over });
    const plansBefore = count('production_plans');
    for (const [body, token, status] of [
      [create({ command_id: 'not-a-key' }), plant, 400],
      [create({ expected_revision_id: item.base_revision_id + 999 }), plant, 409],
      [create({ site_id: 2 }), plant, 403],
      [create(), org, 403],
    ] as const) {
      const path = token === org ? '/api/plan-site-amendments/?organization=1' : `/api/plan-site-amendments/${P}`;
      expect((await svc.post(path, body, token)).status).toBe(status);
    }
    expect(count('plan_site_amendments')).toBe(0);
    expect(count('production_plans')).toBe(plansBefore);

    const body = create();
    const made = await svc.post(`/api/plan-site-amendments/${P}`, body, plant);
    expect(made.status).toBe(201);
    const change = await json(made);
    expect(change).toMatchObject({ state: 'editing', can_edit: true, can_submit: true, site_id: 1, proposal: null });
    // The same key answers again without a second change; the key under another body is refused.
    expect((await json(svc.post(`/api/plan-site-amendments/${P}`, body, plant))).id).toBe(change.id);
    expect((await svc.post(`/api/plan-site-amendments/${P}`, { ...body, expected_revision_id: 1 }, plant)).status).toBe(409);
    expect(count('plan_site_amendments')).toBe(1);
    const receipt = await json(svc.get(`/api/plan-site-amendment-commands/${body.command_id}/${P}`, plant));
    expect(receipt).toMatchObject({ state: 'committed', action: 'create', amendment_id: change.id, target_id: item.parent_plan_id, body_hash: bodyHash(body) });
    expect((await svc.get(`/api/plan-site-amendment-commands/${body.command_id}/?organization=1&site=1`, org)).status).toBe(404);

    // The working copy: a plan of the plant, not listed, calculated by its author, never published directly.
    const draft = change.draft_plan_id;
    expect((await json(svc.get(`/api/plans/${P}`, plant))).some((p: { id: number }) => p.id === draft)).toBe(false);
    expect((await json(svc.get(`/api/plans/${draft}/${P}`, plant))).site).toBe(1);
    expect((await svc.post(`/api/plans/${draft}/recompute/${P}`, { mode: 'min_changeovers' }, plant)).status).toBe(200);
    expect((await svc.post(`/api/plans/${draft}/publish/?organization=1`, {}, org)).status).toBe(409);
    const edited = await json(svc.get(`/api/plan-site-amendments/${change.id}/${P}`, plant));
    expect(edited.draft_fingerprint).not.toBe(change.draft_fingerprint);

    const submit = { expected_fingerprint: edited.draft_fingerprint, reason: 'Станок в ремонте, переносим смену', command_id: randomUUID() };
    for (const [bad, status] of [[{ ...submit, reason: ' ' }, 400], [{ ...submit, expected_fingerprint: change.draft_fingerprint }, 409]] as const) {
      expect((await svc.post(`/api/plan-site-amendments/${change.id}/${P}`, bad, plant)).status).toBe(status);
    }
    expect((await svc.post(`/api/plan-site-amendments/${change.id}/?organization=1`, submit, org)).status).toBe(403);
    const submitted = await json(svc.post(`/api/plan-site-amendments/${change.id}/${P}`, submit, plant));
    expect(submitted).toMatchObject({
      state: 'submitted', submit_command_id: submit.command_id, submit_body_hash: bodyHash(submit), can_submit: false, reason: submit.reason,
    });
    expect(submitted.proposal.order_ids).toEqual(slice.order_ids);
    expect((await svc.post(`/api/plans/${draft}/recompute/${P}`, { mode: 'on_time' }, plant)).status).toBe(409);

    const decide = { action: 'approve', expected_fingerprint: submitted.draft_fingerprint, reason: 'Согласовано', command_id: randomUUID() };
    expect((await svc.post(`/api/plan-site-amendments/${change.id}/decision/${P}`, decide, plant)).status).toBe(403);
    expect((await svc.post(`/api/plan-site-amendments/${change.id}/decision/?organization=1`, { ...decide, action: 'postpone' }, org)).status).toBe(400);
    expect((await json(svc.get(`/api/plan-site-amendments/?organization=1&site=1`, org)))[0].can_decide).toBe(true);
    const approved = await json(svc.post(`/api/plan-site-amendments/${change.id}/decision/?organization=1`, decide, org));
    expect(approved).toMatchObject({ state: 'approved', can_publish: true, receipt: { command_id: decide.command_id } });

    const parentRevisions = () => (svc.db.prepare('SELECT COUNT(*) AS n FROM plan_revisions WHERE plan_id = ?').get(item.parent_plan_id) as { n: number }).n;
    const revisions = parentRevisions();
    const publish = { expected_revision_id: approved.receipt.calculated_revision_id, command_id: randomUUID() };
    expect((await svc.post(`/api/plan-site-amendments/${change.id}/publish/?organization=1`, { ...publish, expected_revision_id: 1 }, org)).status).toBe(409);
    const published = await json(svc.post(`/api/plan-site-amendments/${change.id}/publish/?organization=1`, publish, org));
    expect(published).toMatchObject({ state: 'published', published: true });
    expect(await json(svc.get(`/api/plan-site-amendment-commands/${publish.command_id}/?organization=1&site=1`, org)))
      .toMatchObject({ action: 'publish', published: true, other_sites_unchanged: true, revision_id: publish.expected_revision_id });
    // The general plan gets a new calculation; its published version stays until published on its own.
    expect(parentRevisions()).toBe(revisions + 1);
    expect((await json(svc.get(`/api/plans/${item.parent_plan_id}/?organization=1`, org))).published_revision.number).toBe(1);
  });
});
