// The held participation command of one tab: {work, key, action} in session storage under the actor
// and organisation, written and read back before sending and removed only after its receipt agreed.
import { compareAndDelete, compareAndWrite, isCommandKey, isScopeId, readText, storeOf } from '../../../frame/journal';
import type { Participation } from './api';

export const PARTICIPATION_PREFIX = 'qor:manual-participation:';
export const participationKey = (actor: number, org: number) => `${PARTICIPATION_PREFIX}${actor}:${org}`;

export function validParticipation(v: unknown): v is Participation {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return false;
  const o = v as Record<string, unknown>;
  return Object.keys(o).length === 3 && isScopeId(o.work) && isCommandKey(o.key) && (o.action === 'start' || o.action === 'finish');
}

/** The held command, null, or "damaged" (an unreadable record blocks like a held one). */
export function heldParticipation(actor: number, org: number): { record: Participation; text: string } | 'damaged' | null {
  let text: string | null;
  try {
    text = readText(storeOf('session'), participationKey(actor, org));
  } catch {
    return 'damaged';
  }
  if (text === null) return null;
  try {
    const v = JSON.parse(text) as unknown;
    return validParticipation(v) ? { record: v, text } : 'damaged';
  } catch {
    return 'damaged';
  }
}

/** Stores a new command; false when another is held or the write cannot be read back. */
export function holdParticipation(actor: number, org: number, p: Participation): string | null {
  const text = JSON.stringify({ work: p.work, key: p.key, action: p.action });
  try {
    return compareAndWrite(storeOf('session'), participationKey(actor, org), null, text) ? text : null;
  } catch {
    return null;
  }
}

/** Removes the record only while it is still the same command. */
export function releaseParticipation(actor: number, org: number, text: string): boolean {
  try {
    return compareAndDelete(storeOf('session'), participationKey(actor, org), text);
  } catch {
    return false;
  }
}
