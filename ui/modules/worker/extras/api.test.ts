import { describe, expect, it, vi } from 'vitest';

const client = vi.hoisted(() => ({ api: vi.fn() }));
vi.mock('../../../frame/api/client', async (original) => ({ ...(await original<typeof import('../../../frame/api/client')>()), ...client }));

import { AnswerMismatch, readStepExtras } from './api';

const check = { gate_id: 6, name: 'Биение шеек', method: '', checklist: [], require_signature: false, require_photo: false, confirmed: false };
const answer = (lot: unknown) => ({ step: 20, organization: 1, self_checks: [{ ...check, ...(lot === undefined ? {} : { lot }) }], documents: [], lots: [] });
const good = { id: 12, code: 'Л-02', qty: '5.000', remaining: '3.750' };

describe('step extras answer', () => {
  it('accept a check with a well-formed lot or none and refuse a malformed lot', async () => {
    const cases: [string, unknown, unknown][] = [
      ['lot', good, good],
      ['no lot', null, null],
      ['member missing', undefined, null],
      ['zero id', { ...good, id: 0 }, AnswerMismatch],
      ['code not text', { ...good, code: 12 }, AnswerMismatch],
      ['remaining as a number', { ...good, remaining: 3.75 }, AnswerMismatch],
      ['negative remaining', { ...good, remaining: '-1.000' }, AnswerMismatch],
      ['quantity not decimal', { ...good, qty: '5e3' }, AnswerMismatch],
    ];
    for (const [name, lot, expected] of cases) {
      client.api.mockResolvedValueOnce(answer(lot));
      const got = await readStepExtras(1, 20).then((a) => a.self_checks[0].lot, (e: unknown) => (e instanceof AnswerMismatch ? AnswerMismatch : e));
      expect([name, got]).toEqual([name, expected]);
    }
  });
});
