import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bodyHash, canonicalJson } from '../src/http/canonical.ts';
import { startTestService, type TestService } from './helpers.ts';

let svc: TestService;
let planner: string;
let storekeeper: string;
beforeAll(async () => {
  svc = await startTestService({ testFaults: true });
  planner = (await svc.signIn('planner')).access;
  storekeeper = (await svc.signIn('storekeeper')).access;
});
afterAll(() => svc.close());

const notes = () => (svc.db.prepare('SELECT COUNT(*) AS n FROM journal_probe_notes').get() as { n: number }).n;
const command = (extra: Record<string, unknown> = {}) => {
  const key = randomUUID();
  return { command_id: key, idempotency_key: key, organization: 1, text: 'Заметка', qty: '1.5', ...extra };
};
const send = (body: Record<string, unknown>, token = planner) => svc.post('/api/journal-probes/?organization=1&site=1', body, token);
const receipt = (key: string, token = planner, query = 'organization=1&site=1') =>
  svc.get(`/api/journal-probes/commands/${key}/?${query}`, token);

describe('canonical JSON of a command body', () => {
  it.each([
    [{ b: 1, a: 'ё' }, '{"a":"\\u0451","b":1}'],
    [{ z: [1.5, 1e21, -0, null, true], 'ä': { y: '😀', x: '\u007f' } }, '{"z":[1.5,1e+21,0,null,true],"\\u00e4":{"x":"\\u007f","y":"\\ud83d\\ude00"}}'],
  ])('%j', (value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  it('refuses an undefined member and ignores member order in the digest', () => {
    expect(() => canonicalJson({ a: undefined })).toThrow('command_json');
    expect(() => canonicalJson([1, undefined])).toThrow('command_json');
    expect(bodyHash({ a: 1, b: [2, { c: 3, d: 4 }] })).toBe(bodyHash({ b: [2, { d: 4, c: 3 }], a: 1 }));
  });
});

describe('keyed commands', () => {
  it('applies once; a repeat (members in any order) is answered from the receipt', async () => {
    const before = notes();
    const body = command();
    const first = await send(body);
    expect(first.status).toBe(201);
    const answer = await first.json();
    expect(answer).toMatchObject({
      state: 'committed', applied: true, code: null, action: 'journal_probe', command_id: body.command_id,
      organization_id: 1, site_id: 1, target: { site: 1 }, body_hash: bodyHash(body), result: { text: 'Заметка', qty: '1.5' },
    });
    const reordered = Object.fromEntries(Object.entries(body).reverse());
    const again = await send(reordered);
    expect(again.status).toBe(201);
    expect(await again.json()).toEqual(answer);
    expect(notes()).toBe(before + 1);
    const read = await receipt(body.command_id);
    expect(read.status).toBe(200);
    expect(await read.json()).toEqual(answer);
  });

  it('refuses the same key with another body and applies nothing', async () => {
    const body = command();
    await send(body);
    const before = notes();
    const other = await send({ ...body, qty: '2' });
    expect(other.status).toBe(409);
    expect(notes()).toBe(before);
    // Another user with a key already taken: refused, and the first receipt stays private.
    expect((await send(body, storekeeper)).status).toBe(409);
    expect((await receipt(body.command_id, storekeeper)).status).toBe(404);
  });

  it('keeps a rejected receipt after a refusal on validation and rolls the change back', async () => {
    const before = notes();
    const body = command({ text: 'reject' });
    const first = await send(body);
    expect(first.status).toBe(422);
    expect(await first.json()).toMatchObject({
      state: 'rejected', applied: false, code: 'journal_probe_validation_rejected', reason: 'invalid_name', result: null,
    });
    expect((await send(body)).status).toBe(422);
    expect(notes()).toBe(before);
    expect(await (await receipt(body.command_id)).json()).toMatchObject({ state: 'rejected', applied: false });
  });

  it.each([
    ['a malformed key', () => command({ command_id: 'ABC' }), 400],
    ['two different keys', () => ({ ...command(), idempotency_key: randomUUID() }), 400],
  ])('refuses %s without a receipt', async (_name, make, status) => {
    const before = notes();
    const body = make();
    expect((await send(body)).status).toBe(status);
    expect(notes()).toBe(before);
    expect((await receipt(String(body.command_id))).status).toBe(404);
  });

  it('answers a receipt only within its organisation and plant', async () => {
    const body = command();
    await send(body);
    expect((await receipt(body.command_id, planner, 'organization=1&site=2')).status).toBe(404);
    expect((await receipt(body.command_id, planner, 'organization=1')).status).toBe(200);
    expect((await receipt(randomUUID())).status).toBe(404);
  });
});
