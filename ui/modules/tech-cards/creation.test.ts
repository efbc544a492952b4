import { afterEach, describe, expect, it } from 'vitest';
import { adoptCreation, createCard, creationBlocked, creationKey, listCreations, type CreationRecord } from './creation';
import { CREATE } from './texts';

const scope = { organization: 1, site: null };
const body = { organization: 1, product: 5, code: 'A1', name: 'Вал', version: 2, is_active: true as const, notes: '' as const };

function put(i: number, over: Partial<CreationRecord> = {}): string {
  const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
  const record: CreationRecord = {
    id, actor: 7, organization: 1, kind: 'card', body: { ...body, code: `C${i}` }, created: new Date(1_700_000_000_000 + i * 1000).toISOString(),
    state: 'unknown', ...over,
  };
  localStorage.setItem(creationKey(7, 1, id), JSON.stringify(record));
  return creationKey(7, 1, id);
}

afterEach(() => localStorage.clear());

describe('card creation history', () => {
  it('blocks a code with an unknown result and refuses a 17th unknown creation before anything is sent', async () => {
    put(1, { body: { ...body, code: 'A1' } });
    expect(creationBlocked(listCreations(7, 1), ' A1 ')).toBe(CREATE.unknownForCode);
    expect(creationBlocked(listCreations(7, 1), 'B2')).toBeNull();
    await expect(createCard(7, scope, body)).resolves.toEqual({ state: 'refused', text: CREATE.codeBusy });
    for (let i = 2; i <= 16; i += 1) put(i);
    await expect(createCard(7, scope, { ...body, code: 'NEW' })).resolves.toEqual({ state: 'refused', text: CREATE.tooManyUnknown });
    expect(listCreations(7, 1).records).toHaveLength(16);
  });

  it('treats a damaged record as unreadable history and keeps it', () => {
    const key = put(1);
    localStorage.setItem(key, JSON.stringify({ ...JSON.parse(localStorage.getItem(key)!), extra: 1 }));
    expect(listCreations(7, 1).error).toBe(CREATE.tooManyUnknown);
    expect(creationBlocked(listCreations(7, 1), 'X')).toBe(CREATE.tooManyUnknown);
    expect(localStorage.getItem(key)).not.toBeNull();
  });

  it('adopts a found card and keeps only the newest eight adopted records', async () => {
    for (let i = 1; i <= 8; i += 1) put(i, { state: 'adopted', adopted_id: 100 + i });
    const key = put(20);
    await adoptCreation(7, 1, key, 55);
    const records = listCreations(7, 1).records.map((r) => r.record);
    expect(records.filter((r) => r.state === 'adopted')).toHaveLength(8);
    expect(records.find((r) => r.adopted_id === 101)).toBeUndefined();
    expect(JSON.parse(localStorage.getItem(key)!)).toMatchObject({ state: 'adopted', adopted_id: 55 });
  });
});
