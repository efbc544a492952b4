import { afterEach, describe, expect, it, vi } from 'vitest';
import { bodyDigest } from '../../frame/journal';

type Handler = (path: string, init?: { method?: string; body?: string }) => unknown;
let handler: Handler = () => undefined;
const sent: string[] = [];
vi.mock('../../frame/api/client', () => ({
  api: async (path: string, init?: { method?: string; body?: string }) => {
    if (init?.method === 'POST') sent.push(path);
    return handler(path, init);
  },
}));

const { AMEND_TEXT, StoreBlocked, checkHeld, dispatch, linkKeys, normaliseContent, readWorkflow, workflowKey } = await import('./amendments');

const ctx = { actor: 7, organization: 1, site: 3 };
const key = workflowKey(7, 1, 3);
afterEach(() => { window.sessionStorage.clear(); sent.length = 0; });

const fail = (status?: number) => Object.assign(new Error(status ? `ответ ${status}` : 'нет ответа'), status ? { status } : {});

/** A service that committed the submit of change 12 but whose answer may be lost. */
function service(over: { post?: () => unknown; change?: Record<string, unknown>; receipt?: Record<string, unknown> } = {}): Handler {
  return (path, init) => {
    if (init?.method === 'POST') return over.post ? over.post() : {};
    const stored = JSON.parse(window.sessionStorage.getItem(key) ?? 'null');
    if (path.startsWith('/api/plan-site-amendment-commands/')) {
      return {
        state: 'committed', command_id: stored.key, actor_id: 7, organization_id: 1, site_id: 3, purpose: 'amendment.submit', target_id: 12,
        parent_plan_id: 5, action: 'submit', amendment_id: 12, body_hash: hash, reason: 'r', published: false, other_sites_unchanged: true, ...over.receipt,
      };
    }
    return { id: 12, submit_command_id: stored.key, submitted_by: 7, submit_body_hash: hash, ...over.change };
  };
}
let hash = '';
const submit = async () => {
  const p = dispatch(ctx, 'amendment.submit', 5, 12, { expected_fingerprint: 'f'.repeat(64), reason: 'r' });
  p.catch(() => undefined); // awaited by the caller; the digest below is taken first
  const stored = JSON.parse(window.sessionStorage.getItem(key)!);
  hash = await bodyDigest(stored.body);
  return p;
};

describe('held plant workflow commands', () => {
  it('a submit whose answer is lost stays held until its receipt and the change confirm it; nothing is sent again', async () => {
    handler = service({ post: () => { throw fail(); } });
    await expect(submit()).rejects.toThrow(AMEND_TEXT.kept);
    expect(readWorkflow(7, 1, 3)?.record.purpose).toBe('amendment.submit');
    await expect(dispatch(ctx, 'amendment.submit', 5, 12, { reason: 'снова' })).rejects.toThrow(AMEND_TEXT.held);

    handler = service({ change: { submit_command_id: 'другой' } });
    await expect(checkHeld(ctx)).rejects.toThrow(AMEND_TEXT.submitNot);
    expect(readWorkflow(7, 1, 3)).not.toBeNull();
    handler = service({ receipt: { command_id: 'чужая' } });
    await expect(checkHeld(ctx)).rejects.toThrow(AMEND_TEXT.receipt);
    handler = () => { throw fail(404); };
    await expect(checkHeld(ctx)).rejects.toThrow(AMEND_TEXT.laterCheck);

    handler = service();
    expect((await checkHeld(ctx))?.id).toBe(12);
    expect(readWorkflow(7, 1, 3)).toBeNull();
    expect(sent).toHaveLength(1);
  });

  it('a definite refusal releases the command; a record that does not read blocks the workflow', async () => {
    handler = service({ post: () => { throw fail(409); } });
    await expect(submit()).rejects.toThrow('ответ 409');
    expect(readWorkflow(7, 1, 3)).toBeNull();
    window.sessionStorage.setItem(key, '{"actor":7}');
    expect(() => readWorkflow(7, 1, 3)).toThrow(StoreBlocked);
  });
});

describe('slice content and links', () => {
  const refs = { centres: new Set([10]), machines: new Map([[100, 10], [200, 20]]), orders: new Set([1]) };
  const op = { id: 1, name: 'Сборка', order: 1, work_center: 10, equipment: 100, early_start: null, early_finish: null };
  it.each([
    ['an operation of another centre', { operations: [{ ...op, work_center: 20 }] }, AMEND_TEXT.opOutside],
    ['a machine of another plant', { operations: [{ ...op, equipment: 200 }] }, AMEND_TEXT.opOutside],
    ['an order of another plant', { order_ids: [1, 2] }, AMEND_TEXT.ordersNot],
    ['a machine choice of another plant', { equipment: [{ op_key: 'step:1', equipment_id: 200 }] }, AMEND_TEXT.machineOutside],
    ['a one-off work of another centre', { manual_works: [{ manual_work_id: 4, work_center: 20 }] }, AMEND_TEXT.workOutside],
  ])('%s is refused', (_name, content, text) => {
    expect(() => normaliseContent(content, refs)).toThrow(text);
  });

  it('accepts the alternative field names as the same fields', () => {
    expect(normaliseContent({ operations: [op], order_ids: [1] }, refs).operations[0]).toMatchObject({ order_id: 1, work_center_id: 10, equipment_id: 100 });
  });

  it.each([
    ['', null],
    ['?amendment=4&plan=9', { amendment: 4, plan: 9 }],
    ['?amendment=4', 'bad'],
    ['?amendment=4&amendment=5&plan=9', 'bad'],
    ['?amendment=04&plan=9', 'bad'],
    ['?amendment=4&plan=-9', 'bad'],
  ])('link %s', (query, expected) => {
    expect(linkKeys(new URLSearchParams(query))).toEqual(expected);
  });
});
