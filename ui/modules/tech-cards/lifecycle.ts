// Lifecycle transitions of a card. On a plant page they run as recorded commands without a
// receipt: the record names the card, product, revision, status and action and the digest of the
// expected state; the answer, a fresh card and the catalogue must all show that state.

import { bodyDigest, compareAndDelete, compareAndWrite, readText, storeOf } from '../../frame/journal';
import { readCard, readCards, transition, type Scope } from './api';
import { LIFECYCLE } from './texts';
import type { Card } from './types';

export type LifecycleAction = 'submit' | 'publish';

interface LifecycleRecord {
  actor: number;
  organization: number;
  site: number;
  card: number;
  product: number;
  revision: number;
  source_status: string;
  action: LifecycleAction;
  expected_digest: string;
}

export const lifecycleKey = (actor: number, organization: number, site: number) => `qor:card-lifecycle:v1:${actor}:${organization}:${site}`;

const expectedState = (card: { id: number; product: number; status: string; is_active: boolean }) =>
  ({ card: card.id, product: card.product, status: card.status, is_active: card.is_active });

function predicted(card: Card, action: LifecycleAction) {
  return action === 'submit'
    ? { card: card.id, product: card.product, status: 'review', is_active: card.is_active }
    : { card: card.id, product: card.product, status: 'published', is_active: true };
}

export const NOT_STORED = 'Исходная операция не сохранена. Запрос не отправлен.';
export const UNCONFIRMED = 'Переход не подтверждён. Исходная запись сохранена; проверьте текущий статус.';

/** The stored lifecycle record of a plant, or null. */
export function lifecycleRecord(actor: number, scope: Scope): LifecycleRecord | null {
  if (scope.site === null) return null;
  try {
    const text = readText(storeOf('session'), lifecycleKey(actor, scope.organization, scope.site));
    return text ? (JSON.parse(text) as LifecycleRecord) : null;
  } catch {
    return null;
  }
}

async function confirmed(record: LifecycleRecord, scope: Scope, answer: Card | null): Promise<boolean> {
  const fresh = await readCard(scope, record.card);
  const catalogue = await readCards(scope, { product: record.product });
  const listed = catalogue.find((c) => c.id === record.card);
  const digests = await Promise.all([answer, fresh, listed ?? null].filter((c): c is Card => c !== null).map((c) => bodyDigest(expectedState(c))));
  return listed !== undefined && digests.every((d) => d === record.expected_digest);
}

function drop(actor: number, scope: Scope, text: string): void {
  if (!compareAndDelete(storeOf('session'), lifecycleKey(actor, scope.organization, scope.site!), text)) throw new Error(UNCONFIRMED);
}

/** Runs a transition; on a plant page as a recorded command. Resolves with the confirmed card. */
export async function runTransition(actor: number, scope: Scope, card: Card, action: LifecycleAction): Promise<{ card: Card; text: string | null }> {
  if (scope.site === null) return { card: await transition(scope, card.id, action), text: null };
  const record: LifecycleRecord = {
    actor, organization: scope.organization, site: scope.site, card: card.id, product: card.product, revision: card.revision,
    source_status: card.status, action, expected_digest: await bodyDigest(predicted(card, action)),
  };
  const key = lifecycleKey(actor, scope.organization, scope.site);
  const text = JSON.stringify(record);
  if (!compareAndWrite(storeOf('session'), key, null, text)) throw new Error(NOT_STORED);
  const answer = await transition(scope, card.id, action);
  if (!(await confirmed(record, scope, answer))) throw new Error(UNCONFIRMED);
  drop(actor, scope, text);
  return { card: answer, text: LIFECYCLE.plantConfirmed };
}

/** "Проверить текущий статус": settles the stored record when the fresh card shows the expected state. */
export async function checkTransition(actor: number, scope: Scope): Promise<boolean> {
  const record = lifecycleRecord(actor, scope);
  if (!record) return true;
  if (!(await confirmed(record, scope, null))) return false;
  drop(actor, scope, JSON.stringify(record));
  return true;
}

/** "Принять текущий статус": the user accepts whatever the fresh card shows; the record is removed. */
export async function acceptTransition(actor: number, scope: Scope): Promise<void> {
  const record = lifecycleRecord(actor, scope);
  if (!record) return;
  await readCard(scope, record.card);
  drop(actor, scope, JSON.stringify(record));
}
