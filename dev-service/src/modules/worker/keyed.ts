// Offline actions and work events applied once per key: the first application and its result are
// stored together; the same key with the same payload answers the stored result, with anything else
// it is refused and nothing is applied.

import type { Db } from '../../db/database.ts';
import { bodyHash } from '../../http/canonical.ts';
import { HttpError } from '../../http/errors.ts';
import { KEY_REUSED } from '../../http/receipts.ts';

export interface KeyedOutcome {
  repeated: boolean;
  result: Record<string, unknown>;
}

interface Row {
  organization_id: number;
  actor_id: number;
  action_type: string;
  payload_hash: string;
  result: string;
}

export function applyOnce(
  db: Db, now: number, scope: { organization: number; actor: number }, clientId: string, type: string, payload: unknown,
  apply: () => Record<string, unknown>,
): KeyedOutcome {
  const hash = bodyHash(payload);
  const found = db.prepare('SELECT organization_id, actor_id, action_type, payload_hash, result FROM offline_action_receipts WHERE client_id = ?')
    .get(clientId) as Row | undefined;
  if (found) {
    const same = found.organization_id === scope.organization && found.actor_id === scope.actor && found.action_type === type && found.payload_hash === hash;
    if (!same) throw new HttpError(409, { detail: KEY_REUSED, code: 'command_key_reused' });
    return { repeated: true, result: JSON.parse(found.result) as Record<string, unknown> };
  }
  const result = db.transaction(apply)();
  db.prepare(`INSERT INTO offline_action_receipts (client_id, organization_id, actor_id, action_type, payload_hash, result, created_at)
    VALUES (?, ?, ?, ?, ?, ?, ?)`).run(clientId, scope.organization, scope.actor, type, hash, JSON.stringify(result), new Date(now).toISOString());
  return { repeated: false, result };
}
