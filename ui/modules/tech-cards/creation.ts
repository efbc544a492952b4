// The creation history of new cards (shared with product creation): every creation is stored on
// the device before it is sent, removed only after a confirmed answer or a definite refusal, and
// otherwise kept as "unknown" until the user finds the created card and adopts it.

import { api, ApiError } from '../../frame/api/client';
import { CATALOG_CREATE_CHANGE } from '../../frame/events';
import { durableRecords, JournalError, newCommandKey } from '../../frame/journal';
import { isCardOf, readCard, scopeQuery, type Scope } from './api';
import { CREATE } from './texts';
import type { Card } from './types';

export const CREATE_PREFIX = 'qor-catalog-create:v1:';
const MAX_KEYS = 4096;
const MAX_RECORDS = 128;
const MAX_UNKNOWN = 16;
const KEEP_ADOPTED = 8;
const DEFINITE_REFUSALS = [400, 401, 403, 404, 405, 409, 422];

export interface CardBody {
  organization: number;
  product: number;
  code: string;
  name: string;
  version: number;
  is_active: true;
  notes: '';
  site?: number;
}

export interface CreationRecord {
  id: string;
  actor: number;
  organization: number;
  kind: 'card' | 'product';
  body: Record<string, unknown>;
  created: string;
  state: 'unknown' | 'adopted';
  adopted_id?: number;
}

export const creationKey = (actor: number, organization: number, id: string) => `${CREATE_PREFIX}${actor}:${organization}:${id}`;

function validRecord(v: unknown, key: string): v is CreationRecord {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return false;
  const r = v as Record<string, unknown>;
  const names = Object.keys(r).sort().join(',');
  const base = 'actor,body,created,id,kind,organization,state';
  if (names !== (r.state === 'adopted' ? 'actor,adopted_id,body,created,id,kind,organization,state' : base)) return false;
  return typeof r.id === 'string' && r.id.length === 36 && key === creationKey(r.actor as number, r.organization as number, r.id) &&
    (r.kind === 'card' || r.kind === 'product') && r.body !== null && typeof r.body === 'object' && typeof r.created === 'string' &&
    (r.state === 'unknown' || r.state === 'adopted');
}

const history = durableRecords<CreationRecord>({
  validate: validRecord,
  maxLength: 8192,
  event: CATALOG_CREATE_CHANGE,
  texts: { exists: CREATE.codeBusy, notStored: CREATE.notStored, removalFailed: CREATE.removalFailed, damaged: CREATE.tooManyUnknown },
});

export interface CreationList {
  records: { key: string; record: CreationRecord; text: string }[];
  /** Set when the history could not be read whole; creation then stays closed. */
  error: string | null;
}

/** The user's creation records in this organisation, oldest first. */
export function listCreations(actor: number, organization: number): CreationList {
  const prefix = `${CREATE_PREFIX}${actor}:${organization}:`;
  const records: CreationList['records'] = [];
  try {
    const store = window.localStorage;
    if (store.length > MAX_KEYS) return { records: [], error: CREATE.tooManyUnknown };
    for (let i = 0; i < store.length; i += 1) {
      const key = store.key(i);
      if (key === null || !key.startsWith(prefix)) continue;
      const found = history.read(key);
      if (found) records.push({ key, ...found });
    }
  } catch {
    return { records, error: CREATE.tooManyUnknown };
  }
  if (records.length > MAX_RECORDS) return { records, error: CREATE.tooManyUnknown };
  records.sort((a, b) => (a.record.created < b.record.created ? -1 : a.record.created > b.record.created ? 1 : 0));
  return { records, error: null };
}

export const unknownCards = (list: CreationList) => list.records.filter((r) => r.record.state === 'unknown' && r.record.kind === 'card');

/** Refuses a creation for a code that has an unknown result; the text to show, or null. */
export function creationBlocked(list: CreationList, code: string): string | null {
  if (list.error) return list.error;
  return unknownCards(list).some((r) => r.record.body.code === code.trim()) ? CREATE.unknownForCode : null;
}

function checkCreated(answer: unknown, body: CardBody, scope: Scope): answer is Card {
  if (!isCardOf(answer, scope)) return false;
  return answer.product === body.product && answer.code === body.code && answer.name === body.name && answer.version === body.version &&
    answer.status === 'draft' && Array.isArray(answer.steps);
}

export type CreationOutcome = { state: 'created'; card: Card } | { state: 'refused'; text: string } | { state: 'unknown'; text: string };

/** Stores the creation, sends it once and settles it; see the file comment. */
export async function createCard(actor: number, scope: Scope, body: CardBody): Promise<CreationOutcome> {
  const list = listCreations(actor, scope.organization);
  if (list.error) return { state: 'refused', text: list.error };
  if (unknownCards(list).some((r) => r.record.body.code === body.code)) return { state: 'refused', text: CREATE.codeBusy };
  if (list.records.filter((r) => r.record.state === 'unknown').length >= MAX_UNKNOWN) return { state: 'refused', text: CREATE.tooManyUnknown };
  const id = newCommandKey();
  const key = creationKey(actor, scope.organization, id);
  const record: CreationRecord = { id, actor, organization: scope.organization, kind: 'card', body: { ...body }, created: new Date().toISOString(), state: 'unknown' };
  let text: string;
  try {
    text = await history.create(key, record);
    if (history.read(key)?.text !== text) throw new Error();
  } catch {
    return { state: 'refused', text: CREATE.notStored };
  }
  let answer: unknown;
  try {
    answer = await api(`/api/tech-cards/?${scopeQuery(scope)}`, { method: 'POST', body: JSON.stringify(body), expectedStatus: 201, _retry: true });
  } catch (error) {
    if (scope.site === null && error instanceof ApiError && DEFINITE_REFUSALS.includes(error.status)) {
      try {
        await history.remove(key, text);
      } catch {
        return { state: 'unknown', text: CREATE.removalFailed };
      }
      return { state: 'refused', text: error.message };
    }
    return { state: 'unknown', text: error instanceof Error ? error.message : CREATE.answerUnconfirmed };
  }
  if (!checkCreated(answer, body, scope)) return { state: 'unknown', text: CREATE.answerUnconfirmed };
  if (scope.site !== null) {
    if (!answer.is_active || answer.revision < 0 || (answer.steps ?? []).length !== 0) return { state: 'unknown', text: CREATE.plantNotEmpty };
    try {
      const fresh = await readCard(scope, answer.id);
      if (!checkCreated(fresh, body, scope) || (fresh.steps ?? []).length !== 0) return { state: 'unknown', text: CREATE.plantFresh };
    } catch {
      return { state: 'unknown', text: CREATE.plantFresh };
    }
  }
  try {
    await history.remove(key, text);
  } catch {
    return { state: 'unknown', text: CREATE.removalFailed };
  }
  return { state: 'created', card: answer };
}

/** Marks an unknown creation as adopted by a found card; only the newest adopted records remain. */
export async function adoptCreation(actor: number, organization: number, key: string, cardId: number): Promise<void> {
  const found = history.read(key);
  if (!found || found.record.state !== 'unknown') throw new JournalError('missing', CREATE.answerUnconfirmed);
  await history.replace(key, found.text, { ...found.record, state: 'adopted', adopted_id: cardId });
  const adopted = listCreations(actor, organization).records.filter((r) => r.record.state === 'adopted');
  for (const old of adopted.slice(0, Math.max(0, adopted.length - KEEP_ADOPTED))) await history.remove(old.key, old.text);
}
