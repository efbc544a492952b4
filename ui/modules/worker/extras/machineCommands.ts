// Run/stop observations of a step's machine as durable machine-action records: stored before
// sending, repeated only as the same body, settled by a matching answer or by reconciliation.
import { ApiError } from '../../../frame/api/client';
import { MACHINE_INTENT } from '../../../frame/events';
import { durableRecords, isFinalRefusal, JournalError, LOCK_REFUSAL, LockUnavailable, newCommandKey, withExclusiveLock } from '../../../frame/journal';
import { postMachine, readPolicy, sendPolicy } from './api';
import { machineBodyKey, machineKey, observationMatches, reconcileAnswer, validMachineRecord, type MachineRecord } from './records';
import { MACHINE_TEXT } from './texts';

export type MachineOutcome = { state: 'confirmed' | 'refused' | 'unknown' | 'history'; text: string };

/** A 403 or 404 moves an attempt into history only when it is older than this. */
export const HISTORY_AFTER_MS = 300_000;

const records = durableRecords<MachineRecord>({
  validate: validMachineRecord,
  maxLength: 8192,
  event: MACHINE_INTENT,
  texts: { exists: MACHINE_TEXT.busy, notStored: MACHINE_TEXT.notStored, removalFailed: MACHINE_TEXT.notRemoved, damaged: MACHINE_TEXT.damaged },
});

export function storedMachine(actor: number, org: number, equipment: number): MachineRecord | 'damaged' | null {
  try {
    return records.read(machineKey(actor, org, 'stop', equipment))?.record ?? null;
  } catch {
    return 'damaged';
  }
}

/** How many inactive history entries of this machine the device keeps. */
export function machineHistoryCount(actor: number, org: number, equipment: number): number {
  const prefix = `${machineKey(actor, org, 'stop', equipment)}:inactive:`;
  let n = 0;
  try {
    for (let i = 0; i < localStorage.length; i += 1) if (localStorage.key(i)?.startsWith(prefix)) n += 1;
  } catch {
    return 0;
  }
  return n;
}

const locked = (key: string, work: () => Promise<MachineOutcome>) =>
  withExclusiveLock(key, work, LOCK_REFUSAL.machine).catch((e) => ({
    state: e instanceof LockUnavailable ? ('refused' as const) : ('unknown' as const),
    text: e instanceof LockUnavailable ? MACHINE_TEXT.noLocks : MACHINE_TEXT.unknown,
  }));

const FIRST_REFUSALS = [400, 403, 404, 409] as const;

async function sendStored(key: string, org: number): Promise<MachineOutcome> {
  let stored;
  try {
    stored = records.read(key);
  } catch {
    return { state: 'refused', text: MACHINE_TEXT.damaged };
  }
  if (!stored) return { state: 'confirmed', text: MACHINE_TEXT.confirmed };
  const { record } = stored;
  const firstAttempt = !record.attempted;
  let text = stored.text;
  if (firstAttempt) {
    try {
      text = await records.replace(key, stored.text, { ...record, attempted: true });
    } catch {
      return { state: 'unknown', text: MACHINE_TEXT.notStored };
    }
  }
  let answer: unknown;
  try {
    answer = record.mode === 'policy' ? await sendPolicy(org, record.target, record.body) : await postMachine(org, record.body);
  } catch (e) {
    if (e instanceof ApiError && isFinalRefusal(e.status, firstAttempt ? 1 : 2, FIRST_REFUSALS)) {
      await records.remove(key, text).catch(() => undefined);
      return { state: 'refused', text: `${MACHINE_TEXT.refused} ${e.message}` };
    }
    return { state: 'unknown', text: MACHINE_TEXT.unknown };
  }
  const matches = record.mode === 'policy' ? policyMatches(answer, record) : observationMatches(answer, record.body);
  if (!matches) return { state: 'unknown', text: MACHINE_TEXT.mismatch };
  try {
    await records.remove(key, text);
  } catch {
    return { state: 'unknown', text: MACHINE_TEXT.notRemoved };
  }
  return { state: 'confirmed', text: MACHINE_TEXT.confirmed };
}

export interface Observation {
  step: number;
  equipment: number;
  state: 'run' | 'stop';
  reason: string;
  expectedSequence: number;
}

export function observe(actor: number, org: number, o: Observation): Promise<MachineOutcome> {
  const key = machineKey(actor, org, 'stop', o.equipment);
  return locked(key, async () => {
    const record: MachineRecord = {
      version: 1, actor, organization: org, target: o.equipment, step: o.step, mode: 'stop', attempted: false,
      label: o.state === 'stop' ? MACHINE_TEXT.stop : MACHINE_TEXT.run,
      body: {
        action: 'observe', state: o.state, step: o.step, equipment: o.equipment, observed_at: new Date().toISOString(), reason: o.reason,
        expected_sequence: o.expectedSequence, idempotency_key: newCommandKey(),
      },
    };
    try {
      await records.create(key, record);
    } catch (e) {
      return { state: 'refused', text: e instanceof JournalError ? e.message : MACHINE_TEXT.notStored };
    }
    return sendStored(key, org);
  });
}

/** "Повторить исходное действие": the stored body again, unchanged. */
export function repeatObservation(actor: number, org: number, equipment: number): Promise<MachineOutcome> {
  const key = machineKey(actor, org, 'stop', equipment);
  return locked(key, () => sendStored(key, org));
}

/** "Сверить просроченную попытку": asks the service what became of the stored attempt. */
export function reconcileObservation(actor: number, org: number, equipment: number, now = Date.now()): Promise<MachineOutcome> {
  const key = machineKey(actor, org, 'stop', equipment);
  return locked(key, async () => {
    let stored;
    try {
      stored = records.read(key);
    } catch {
      return { state: 'refused', text: MACHINE_TEXT.damaged };
    }
    if (!stored) return { state: 'confirmed', text: MACHINE_TEXT.confirmed };
    const { record, text } = stored;
    const history = () => records.move(key, text, machineKey(actor, org, 'stop', equipment, { key: machineBodyKey(record.body)! }), { ...record, inactive: true });
    let answer: unknown;
    try {
      answer = await postMachine(org, { action: 'reconcile_expired', mode: record.mode, step: record.step, equipment, original: record.body });
    } catch (e) {
      const observed = Date.parse(String(record.body.observed_at));
      if (e instanceof ApiError && (e.status === 403 || e.status === 404) && now - observed > HISTORY_AFTER_MS) {
        try {
          await history();
        } catch {
          return { state: 'unknown', text: MACHINE_TEXT.notRemoved };
        }
        return { state: 'history', text: MACHINE_TEXT.movedToHistory };
      }
      return { state: 'unknown', text: e instanceof Error ? e.message : MACHINE_TEXT.unknown };
    }
    const outcome = reconcileAnswer(answer, record);
    if (!outcome) return { state: 'unknown', text: MACHINE_TEXT.mismatch };
    try {
      if (outcome.outcome === 'inactive_context') {
        await history();
        return { state: 'history', text: MACHINE_TEXT.inactive };
      }
      await records.remove(key, text);
    } catch {
      return { state: 'unknown', text: MACHINE_TEXT.notRemoved };
    }
    return { state: 'confirmed', text: outcome.text };
  });
}

export const STEP_BLOCK_TEXT = {
  open: 'Сначала подтвердите исходное действие станка. Оно сохранено с прежними данными.',
  unreadable: 'Не удалось проверить исходные наблюдения. Новое действие не отправлено.',
} as const;

/**
 * Whether an active machine-action record of this step is open on the device: facts of the step
 * wait for it. An unreadable record, or a store that cannot be listed, counts as "damaged".
 */
export function stepMachineRecord(actor: number, org: number, step: number): 'none' | 'open' | 'damaged' {
  const prefix = `${MACHINE_PREFIX_OF(actor, org)}`;
  try {
    for (let i = 0; i < localStorage.length; i += 1) {
      const key = localStorage.key(i);
      if (!key?.startsWith(prefix) || key.includes(':inactive:')) continue;
      let record: MachineRecord | null;
      try {
        record = records.read(key)?.record ?? null;
      } catch {
        return 'damaged';
      }
      if (record && record.step === step) return 'open';
    }
  } catch {
    return 'damaged';
  }
  return 'none';
}

const MACHINE_PREFIX_OF = (actor: number, org: number) => machineKey(actor, org, 'stop', 1).replace(/equipment:1$/, '');

/** The answer of a policy decision repeats the basis and key and raises the expected revision by one. */
export function policyMatches(answer: unknown, record: MachineRecord): boolean {
  if (answer === null || typeof answer !== 'object') return false;
  const a = answer as Record<string, unknown>;
  const b = record.body;
  return a.equipment === record.target && a.basis === b.basis && a.command_id === b.command_id && typeof b.expected_revision === 'number' && a.revision === b.expected_revision + 1;
}

/** The machine's production metrics basis, decided once under a key and the revision the user saw. */
export function decidePolicy(actor: number, org: number, equipment: number, basis: 'machine_time' | 'labor_time', revision: number): Promise<MachineOutcome> {
  const key = machineKey(actor, org, 'policy', equipment);
  return locked(key, async () => {
    const record: MachineRecord = {
      version: 1, actor, organization: org, target: equipment, step: null, mode: 'policy', attempted: false,
      label: MACHINE_TEXT.policyLabel, body: { basis, expected_revision: revision, command_id: newCommandKey() },
    };
    try {
      await records.create(key, record);
    } catch (e) {
      return { state: 'refused', text: e instanceof JournalError ? e.message : MACHINE_TEXT.notStored };
    }
    return sendStored(key, org);
  });
}

/** "Прочитать текущее решение": what the service holds now, for the user to compare. */
export async function currentDecision(org: number, equipment: number): Promise<string> {
  const p = await readPolicy(org, equipment);
  return `${MACHINE_TEXT.policyNow}${p.basis ? MACHINE_TEXT.basis[p.basis] : MACHINE_TEXT.policyNone} · ревизия ${p.revision}`;
}

/** "Я проверил состояние — закрыть исходный запрос": removes a policy or ideal record on the user's word. */
export function closeChecked(actor: number, org: number, equipment: number): Promise<MachineOutcome> {
  const key = machineKey(actor, org, 'policy', equipment);
  return locked(key, async () => {
    let stored;
    try {
      stored = records.read(key);
    } catch {
      return { state: 'refused', text: MACHINE_TEXT.damaged };
    }
    if (!stored || (stored.record.mode !== 'policy' && stored.record.mode !== 'ideal')) return { state: 'refused', text: MACHINE_TEXT.busy };
    try {
      await records.remove(key, stored.text);
    } catch {
      return { state: 'unknown', text: MACHINE_TEXT.notRemoved };
    }
    return { state: 'confirmed', text: MACHINE_TEXT.closed };
  });
}
