// Guarded commands: one pending command per scope, kept in session storage from before it is
// sent until the service's receipt (and, where described, a fresh read) confirmed its outcome.
// A module describes its command once (`GuardedCommandDescription`) and gets start, resume and the
// pending check from `guardedCommand(described)`.

import { api, ApiError, renewAccessToken, sessionGeneration } from '../api/client';
import { bodyDigest, DIGEST } from './canonical';
import { JournalError } from './errors';
import { isCommandKey, isScopeId, newCommandKey } from './keys';
import { checkReceipt, type Receipt, type ReceiptExpectation } from './receipt';
import { withExclusiveLock } from './locks';
import { compareAndDelete, compareAndWrite, readText, storeOf, StorageUnavailable, type StoreKind } from './storage';

export interface CommandScope {
  actor: number;
  organization: number;
  /** null for organisation-wide commands. */
  site: number | null;
}

/** The user-facing texts of one command; each module words them for its domain. */
export interface GuardedTexts {
  /** The scope already has a pending (or unreadable) record. */
  busy: string;
  /** The screen's context or the session changed during the command. */
  contextChanged: string;
  /** The record could not be stored and read back; nothing was sent. */
  notStored: string;
  /** The stored body no longer has its stored digest. */
  bodyChanged: string;
  /** The answer's receipt and the fetched receipt differ. */
  answerDiffers: string;
  /** A receipt of another command. */
  foreignReceipt: string;
  /** The stored text changed while the command was being confirmed. */
  historyChanged: string;
  /** The record could not be removed after confirmation. */
  removalFailed: string;
  /** A stored record failed its checks; it keeps blocking the scope. */
  damaged: string;
  /** Resume found nothing stored. */
  notFound: string;
}

export interface GuardedCommandDescription<T> {
  /** Storage key = prefix + scopeKey(scope, target), e.g. "qor:site-material-command:v1:" + "7:1:2". */
  keyPrefix: string;
  scopeKey(scope: CommandScope, target: T): string;
  /** Receipt action name, e.g. "site_material_command". */
  action: string;
  /** Body members that must carry the command key for this target, e.g. ["command_id", "idempotency_key"]. */
  keyMembers(target: T): string[];
  /** Whether a stored target is well-formed (checked on every read of a record). */
  validTarget(target: unknown): target is T;
  /** Service path (with query) of the command itself. */
  endpoint(scope: CommandScope, target: T): string;
  method?: 'POST' | 'PATCH' | 'PUT' | 'DELETE';
  /** Successful status of the command (200, or [200, 201] for a creation). */
  expectedStatus: number | number[];
  /** Service path (with query) of the command's receipt, ending in "commands/" + key + "/" plus parameters. */
  receiptPath(scope: CommandScope, target: T, key: string): string;
  /** The receipt's `target_id` for this target; undefined when known only after applying. */
  targetId?(scope: CommandScope, target: T): number | null | undefined;
  /**
   * Re-reads the changed records after a committed receipt and throws a JournalError of kind
   * "mismatch" (text saying that nothing is resent) when they disagree with `receipt.result`.
   */
  freshCheck?(receipt: Receipt, record: GuardedRecord<T>): Promise<void>;
  /**
   * Where records live: "session" (default; one tab, survives reloads) or "local" (shared by the
   * tabs of the device; the check and the write then run under an exclusive lock named by the key).
   */
  store?: StoreKind;
  /**
   * A member's own receipt check in place of the common one: the first member that disagrees with
   * the record, or null. For members whose receipts carry more (or other) members than the common form.
   */
  matchReceipt?(value: unknown, record: GuardedRecord<T>): string | null;
  /** Longest stored record text accepted (default 131072 characters). */
  maxRecordLength?: number;
  /** Records carry `createdAt`; a time over 60 s ahead or 7 days behind makes the record damaged. */
  withCreatedAt?: boolean;
  texts: GuardedTexts;
}

export interface GuardedRecord<T> {
  actor: number;
  organization: number;
  site: number | null;
  target: T;
  command_id: string;
  body: Record<string, unknown>;
  body_hash: string;
  createdAt?: number;
}

/** The screen's own notion of "still the same screen": organisation, selected record and so on. */
export interface CommandContext {
  isCurrent(): boolean;
}

export type GuardedOutcome<T> =
  | { state: 'committed'; target: T; result: unknown; receipt: Receipt }
  | { state: 'rejected'; target: T; receipt: Receipt };

export type PendingState = 'none' | 'pending' | 'damaged';

const FUTURE_MS = 60_000;
const PAST_MS = 7 * 24 * 3600 * 1000;

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function validScope(scope: CommandScope): boolean {
  return isScopeId(scope.actor) && isScopeId(scope.organization) && (scope.site === null || isScopeId(scope.site));
}

const ALWAYS_CURRENT: CommandContext = { isCurrent: () => true };

export interface GuardedCommand<T> {
  /** What the common receipt check expects of a record's receipt. */
  expectation(record: GuardedRecord<T>): ReceiptExpectation;
  /** The storage key of a scope's record. */
  storageKey(scope: CommandScope, target: T): string;
  /** "none", "pending" or "damaged" (an unreadable store or record counts as pending). */
  pending(scope: CommandScope, target: T): PendingState;
  /** Stores, sends and confirms a new command; see the module comment. */
  start(scope: CommandScope, target: T, build: (key: string) => Record<string, unknown>, context?: CommandContext): Promise<GuardedOutcome<T>>;
  /** Checks the stored command of a scope by its receipt and settles it. */
  resume(scope: CommandScope, target: T, context?: CommandContext): Promise<GuardedOutcome<T>>;
  /** The stored record of a scope (validated), or null. Throws the damaged text for a bad record. */
  read(scope: CommandScope, target: T): GuardedRecord<T> | null;
}

export function guardedCommand<T>(described: GuardedCommandDescription<T>): GuardedCommand<T> {
  const t = described.texts;
  const maxLength = described.maxRecordLength ?? 131_072;
  const keyOf = (scope: CommandScope, target: T) => described.keyPrefix + described.scopeKey(scope, target);
  const kind: StoreKind = described.store ?? 'session';

  function parse(text: string, scope: CommandScope): GuardedRecord<T> {
    const damaged = () => new JournalError('damaged', t.damaged);
    if (text.length > maxLength) throw damaged();
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      throw damaged();
    }
    if (!isObject(value)) throw damaged();
    const names = ['actor', 'organization', 'site', 'target', 'command_id', 'body', 'body_hash'];
    if (described.withCreatedAt) names.push('createdAt');
    const present = Object.keys(value);
    if (present.length !== names.length || !names.every((n) => Object.hasOwn(value as object, n))) throw damaged();
    const r = value as unknown as GuardedRecord<T>;
    if (r.actor !== scope.actor || r.organization !== scope.organization || r.site !== scope.site) throw damaged();
    if (!isCommandKey(r.command_id) || typeof r.body_hash !== 'string' || !DIGEST.test(r.body_hash)) throw damaged();
    if (!isObject(r.body) || !described.validTarget(r.target)) throw damaged();
    if (!described.keyMembers(r.target).every((m) => r.body[m] === r.command_id)) throw damaged();
    if (described.withCreatedAt) {
      const now = Date.now();
      if (typeof r.createdAt !== 'number' || !Number.isFinite(r.createdAt) || r.createdAt > now + FUTURE_MS || r.createdAt < now - PAST_MS) {
        throw damaged();
      }
    }
    return r;
  }

  function read(scope: CommandScope, target: T): { record: GuardedRecord<T>; text: string } | null {
    let text: string | null;
    try {
      text = readText(storeOf(kind), keyOf(scope, target));
    } catch (error) {
      if (error instanceof StorageUnavailable) throw new JournalError('damaged', t.damaged);
      throw error;
    }
    return text === null ? null : { record: parse(text, scope), text };
  }

  function expectation(record: GuardedRecord<T>): ReceiptExpectation {
    const scope = { actor: record.actor, organization: record.organization, site: record.site };
    return {
      action: described.action,
      commandId: record.command_id,
      actor: record.actor,
      organization: record.organization,
      site: record.site,
      targetId: described.targetId?.(scope, record.target),
      target: record.target,
      bodyHash: record.body_hash,
    };
  }

  function receiptOf(value: unknown, record: GuardedRecord<T>): Receipt {
    if (!described.matchReceipt) return checkReceipt(value, expectation(record), t.foreignReceipt);
    if (described.matchReceipt(value, record) !== null) throw new JournalError('mismatch', t.foreignReceipt);
    return value as Receipt;
  }

  /** Sends the stored body once, without the client's renew-and-repeat, and confirms the outcome. */
  async function send(record: GuardedRecord<T>, text: string, context: CommandContext, generation: number): Promise<GuardedOutcome<T>> {
    const scope = { actor: record.actor, organization: record.organization, site: record.site };
    let answer: unknown;
    try {
      answer = await api(described.endpoint(scope, record.target), {
        method: described.method ?? 'POST',
        body: JSON.stringify(record.body),
        expectedStatus: described.expectedStatus,
        _retry: true,
      });
    } catch (error) {
      // Refused after validation: the service keeps a "rejected" receipt to confirm against.
      if (error instanceof ApiError && error.status === 422) return confirm(record, text, null, context, generation);
      // An expired access token: renew it now (nothing is resent) so the user's check can read the receipt.
      if (error instanceof ApiError && error.status === 401) await renewAccessToken().catch(() => null);
      throw error;
    }
    const receipt = receiptOf(answer, record);
    return confirm(record, text, receipt, context, generation);
  }

  async function confirm(
    record: GuardedRecord<T>,
    written: string,
    answer: Receipt | null,
    context: CommandContext,
    generation: number,
  ): Promise<GuardedOutcome<T>> {
    const current = () => context.isCurrent() && sessionGeneration() === generation;
    if ((await bodyDigest(record.body)) !== record.body_hash) throw new JournalError('damaged', t.bodyChanged);
    const scope = { actor: record.actor, organization: record.organization, site: record.site };
    const fetched = await api(described.receiptPath(scope, record.target, record.command_id), {
      expectedStatus: 200,
      cache: 'no-store',
    });
    const receipt = receiptOf(fetched, record);
    if (answer !== null) {
      const [a, b] = await Promise.all([bodyDigest(answer.result ?? null), bodyDigest(receipt.result ?? null)]);
      if (answer.state !== receipt.state || answer.applied !== receipt.applied || a !== b) {
        throw new JournalError('mismatch', t.answerDiffers);
      }
    }
    if (!current()) throw new JournalError('context', t.contextChanged);
    if (receipt.state === 'committed' && described.freshCheck) await described.freshCheck(receipt, record);
    const store = storeOf(kind);
    const key = keyOf(scope, record.target);
    if (readText(store, key) !== written) throw new JournalError('damaged', t.historyChanged);
    if (!compareAndDelete(store, key, written)) throw new JournalError('storage', t.removalFailed);
    return receipt.state === 'committed'
      ? { state: 'committed', target: record.target, result: receipt.result, receipt }
      : { state: 'rejected', target: record.target, receipt };
  }

  function pendingOf(scope: CommandScope, target: T): PendingState {
    try {
      return read(scope, target) === null ? 'none' : 'pending';
    } catch {
      return 'damaged';
    }
  }

  return {
    expectation,
    storageKey: keyOf,
    pending: pendingOf,

    read(scope, target) {
      return read(scope, target)?.record ?? null;
    },

    async start(scope, target, build, context = ALWAYS_CURRENT) {
      if (!validScope(scope)) throw new JournalError('scope', t.contextChanged);
      if (!context.isCurrent()) throw new JournalError('context', t.contextChanged);
      if (pendingOf(scope, target) !== 'none') throw new JournalError('busy', t.busy);
      const generation = sessionGeneration();
      const commandId = newCommandKey();
      const body = build(commandId);
      if (!described.keyMembers(target).every((m) => body[m] === commandId)) throw new JournalError('damaged', t.notStored);
      const record: GuardedRecord<T> = {
        actor: scope.actor,
        organization: scope.organization,
        site: scope.site,
        target,
        command_id: commandId,
        body,
        body_hash: await bodyDigest(body),
        ...(described.withCreatedAt ? { createdAt: Date.now() } : {}),
      };
      const text = JSON.stringify(record);
      if (text.length > maxLength) throw new JournalError('limit', t.notStored);

      const claim = async () => {
        let existing: unknown;
        try {
          existing = read(scope, target);
        } catch {
          existing = 'unreadable';
        }
        if (existing !== null) throw new JournalError('busy', t.busy);
        if (!context.isCurrent() || sessionGeneration() !== generation) throw new JournalError('context', t.contextChanged);
        let store: Storage;
        try {
          store = storeOf(kind);
        } catch {
          throw new JournalError('storage', t.notStored);
        }
        if (!compareAndWrite(store, keyOf(scope, target), null, text)) throw new JournalError('storage', t.notStored);
      };
      // Records shared by tabs are claimed under a lock so that two tabs never both find the scope free.
      if (kind === 'local') await withExclusiveLock(keyOf(scope, target), claim);
      else await claim();

      return send(record, text, context, generation);
    },

    async resume(scope, target, context = ALWAYS_CURRENT) {
      const found = read(scope, target);
      if (found === null) throw new JournalError('missing', t.notFound);
      const generation = sessionGeneration();
      try {
        return await confirm(found.record, found.text, null, context, generation);
      } catch (error) {
        // The service holds no receipt under the key: the command never reached it (or was refused
        // before it was looked at). The stored body goes again, unchanged and with its key, so the
        // service still applies it at most once.
        if (!(error instanceof ApiError && error.status === 404)) throw error;
        if (!context.isCurrent() || sessionGeneration() !== generation) throw new JournalError('context', t.contextChanged);
        return send(found.record, found.text, context, generation);
      }
    },
  };
}
