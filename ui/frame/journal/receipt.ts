// Member-by-member check of a service receipt against the stored command.

import { canonicalJson } from './canonical';
import { JournalError } from './errors';

export interface Receipt {
  state: 'committed' | 'rejected';
  applied: boolean;
  code: string | null;
  reason: string | null;
  action: string;
  command_id: string;
  actor_id: number;
  organization_id: number;
  site_id: number | null;
  target_id: number | null;
  target: unknown;
  body_hash: string;
  result: unknown;
  [member: string]: unknown;
}

export interface ReceiptExpectation {
  action: string;
  commandId: string;
  actor: number;
  organization: number;
  /** null for organisation-wide commands. */
  site: number | null;
  /** The object acted on; undefined when not known in advance (a creation). */
  targetId?: number | null;
  /** The target as sent; compared member by member. */
  target: unknown;
  bodyHash: string;
  /** Expected revision members, when the command carried one. */
  revision?: { mutation_revision?: number; revision?: number };
}

function sameJson(a: unknown, b: unknown): boolean {
  try {
    return canonicalJson(a) === canonicalJson(b);
  } catch {
    return false;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** The first member of `value` that disagrees with the expectation, or null when it is a valid receipt. */
export function receiptMismatch(value: unknown, want: ReceiptExpectation): string | null {
  if (!isRecord(value)) return 'receipt';
  const r = value;
  if (r.state !== 'committed' && r.state !== 'rejected') return 'state';
  if (r.applied !== (r.state === 'committed')) return 'applied';
  if (r.state === 'rejected' && r.code !== `${want.action}_validation_rejected`) return 'code';
  if (r.state === 'committed' && r.code !== null && r.code !== undefined) return 'code';
  if (r.reason !== undefined && r.reason !== null && typeof r.reason !== 'string') return 'reason';
  if (r.action !== want.action) return 'action';
  if (r.command_id !== want.commandId) return 'command_id';
  if (r.actor_id !== want.actor) return 'actor_id';
  if (r.organization_id !== want.organization) return 'organization_id';
  if ((r.site_id ?? null) !== want.site) return 'site_id';
  if (want.targetId !== undefined && (r.target_id ?? null) !== want.targetId) return 'target_id';
  if (!isRecord(want.target) || !isRecord(r.target)) {
    if (!sameJson(r.target ?? null, want.target)) return 'target';
  } else {
    const names = new Set([...Object.keys(want.target), ...Object.keys(r.target)]);
    for (const name of names) if (!sameJson(r.target[name] ?? null, want.target[name] ?? null)) return `target.${name}`;
  }
  if (r.body_hash !== want.bodyHash) return 'body_hash';
  if (r.state === 'committed' && (r.result === undefined || r.result === null)) return 'result';
  for (const [name, expected] of Object.entries(want.revision ?? {})) {
    if (expected !== undefined && r[name] !== expected) return name;
  }
  return null;
}

/** The receipt, or a JournalError with the member's text for a receipt of another command. */
export function checkReceipt(value: unknown, want: ReceiptExpectation, foreignText: string): Receipt {
  if (receiptMismatch(value, want) !== null) throw new JournalError('mismatch', foreignText);
  return value as Receipt;
}
