// The durable records the step's extras keep on the device (machine actions and counter readings),
// the checks of the service's answers against them, and the rules for document requests and the
// names of downloaded files.
import { counterValue, isCommandKey, isScopeId, machineQuantity, sameInstant, sameText } from '../../../frame/journal';

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const sameMembers = (o: Record<string, unknown>, names: readonly string[]) => {
  const keys = Object.keys(o);
  return keys.length === names.length && names.every((n) => Object.hasOwn(o, n));
};
const isInstant = (v: unknown) => typeof v === 'string' && v.length <= 40 && Number.isFinite(Date.parse(v));

// ---- counter readings -------------------------------------------------------------------------

export const COUNTER_PREFIX = 'qor-counter-reading-intent:';

export interface RoutineBody {
  value: string;
  measured_at: string;
  command_key: string;
  expected_latest_reading: number | null;
}

export interface CounterReadingRecord {
  version: 1;
  actor: number;
  organization: number;
  equipment: number;
  counter: number | null;
  mode: 'routine' | 'counter';
  body: RoutineBody & { kind?: string; source?: string; reason?: string };
  attempted: boolean;
}

export const counterReadingKey = (actor: number, organization: number, equipment: number) =>
  `${COUNTER_PREFIX}${actor}:${organization}:${equipment}`;

const RECORD_MEMBERS = ['version', 'actor', 'organization', 'equipment', 'counter', 'mode', 'body', 'attempted'] as const;
const ROUTINE_BODY = ['value', 'measured_at', 'command_key', 'expected_latest_reading'] as const;
const COUNTER_BODY = [...ROUTINE_BODY, 'kind', 'source', 'reason'] as const;

/** A stored counter reading of either mode, under its own key; anything else counts as damaged. */
export function validCounterReading(value: unknown, key: string): value is CounterReadingRecord {
  if (!isObject(value) || !sameMembers(value, RECORD_MEMBERS) || value.version !== 1 || typeof value.attempted !== 'boolean') return false;
  const { actor, organization, equipment, counter, mode, body } = value;
  if (!isScopeId(actor) || !isScopeId(organization) || !isScopeId(equipment)) return false;
  if (key !== counterReadingKey(actor, organization, equipment) || !isObject(body)) return false;
  if (counterValue(body.value) === null || !isInstant(body.measured_at) || !isCommandKey(body.command_key)) return false;
  if (body.expected_latest_reading !== null && !isScopeId(body.expected_latest_reading)) return false;
  if (mode === 'routine') return counter === null && sameMembers(body, ROUTINE_BODY);
  if (mode !== 'counter' || !isScopeId(counter) || !sameMembers(body, COUNTER_BODY)) return false;
  const { kind, source, reason } = body;
  if (kind !== 'routine' && kind !== 'correction' && kind !== 'reset') return false;
  if (source !== 'manual' || typeof reason !== 'string' || reason.length > 4000) return false;
  return kind === 'routine' || reason.trim() !== '';
}

/** The answer to a routine reading must repeat the stored body. */
export function routineAnswerMatches(answer: unknown, record: CounterReadingRecord): boolean {
  if (!isObject(answer)) return false;
  const b = record.body;
  return (
    answer.equipment === record.equipment && answer.organization === record.organization && answer.command_key === b.command_key &&
    counterValue(answer.value) !== null && counterValue(answer.value) === counterValue(b.value) && sameInstant(answer.measured_at, b.measured_at) &&
    answer.expected_latest_reading === b.expected_latest_reading && isScopeId(answer.reading)
  );
}

// ---- machine actions --------------------------------------------------------------------------

export const MACHINE_PREFIX = 'qor-machine-intent:';
export type MachineMode = 'work' | 'stop' | 'quantity' | 'policy' | 'ideal';
const MODES: readonly MachineMode[] = ['work', 'stop', 'quantity', 'policy', 'ideal'];
const OBSERVED: readonly MachineMode[] = ['work', 'stop', 'quantity'];

export type FlatBody = Record<string, string | number | boolean | null>;

export interface MachineRecord {
  version: 1;
  actor: number;
  organization: number;
  target: number;
  step: number | null;
  mode: MachineMode;
  label: string;
  body: FlatBody;
  attempted: boolean;
  inactive?: true;
}

/** The active record's key; with a history entry, the inactive entry of that mode and key. */
export function machineKey(actor: number, organization: number, mode: MachineMode, target: number, history?: { key: string }): string {
  const base = `${MACHINE_PREFIX}${actor}:${organization}:${mode === 'ideal' ? 'element' : 'equipment'}:${target}`;
  return history ? `${base}:inactive:${mode}:${history.key}` : base;
}

/** The command key a machine body carries. */
export function machineBodyKey(body: FlatBody): string | null {
  const k = body.idempotency_key ?? body.command_id ?? body.client_id;
  return typeof k === 'string' && k.length >= 8 && k.length <= 128 ? k : null;
}

function flat(body: unknown): body is FlatBody {
  return (
    isObject(body) &&
    Object.values(body).every((v) => v === null || typeof v === 'string' || typeof v === 'boolean' || (typeof v === 'number' && Number.isFinite(v)))
  );
}

export function validMachineRecord(value: unknown, key: string): value is MachineRecord {
  if (!isObject(value)) return false;
  const inactive = Object.hasOwn(value, 'inactive');
  const members = ['version', 'actor', 'organization', 'target', 'step', 'mode', 'label', 'body', 'attempted', ...(inactive ? ['inactive'] : [])];
  if (!sameMembers(value, members) || value.version !== 1 || typeof value.attempted !== 'boolean') return false;
  const { actor, organization, target, step, mode, label, body } = value;
  if (!isScopeId(actor) || !isScopeId(organization) || !isScopeId(target)) return false;
  if (typeof mode !== 'string' || !MODES.includes(mode as MachineMode)) return false;
  const m = mode as MachineMode;
  if (OBSERVED.includes(m) ? !isScopeId(step) : step !== null) return false;
  if (typeof label !== 'string' || label.length > 200 || !flat(body)) return false;
  if (m === 'quantity' && body.qty !== undefined && machineQuantity(body.qty) === null) return false;
  if (inactive && (value.inactive !== true || !OBSERVED.includes(m))) return false;
  const bodyKey = machineBodyKey(body);
  if (bodyKey === null) return false;
  return key === machineKey(actor, organization, m, target, inactive ? { key: bodyKey } : undefined);
}

export type ReconcileOutcome =
  | { outcome: 'recorded'; text: string }
  | { outcome: 'expired_not_recorded'; text: string }
  | { outcome: 'inactive_context' };

export const RECONCILE_TEXT = {
  recorded: 'Сервер подтвердил исходное действие.',
  expired: 'Просроченная попытка не проведена. Разрыв учёта зафиксирован; новое наблюдение будет отдельным действием.',
} as const;

/** The reconciliation answer for a stored record, or null when it does not answer this record. */
export function reconcileAnswer(answer: unknown, record: MachineRecord): ReconcileOutcome | null {
  if (!isObject(answer) || answer.purpose !== 'expired_physical_intent_v1') return null;
  const original = record.body.observed_at ?? record.body.occurred_at;
  if (
    answer.actor !== record.actor || answer.organization !== record.organization || answer.mode !== record.mode ||
    answer.step !== record.step || answer.equipment !== record.target || answer.idempotency_key !== machineBodyKey(record.body) ||
    !sameInstant(answer.original_at, original)
  ) {
    return null;
  }
  if (answer.outcome === 'recorded') {
    const r = answer.receipt;
    if (!isObject(r) || r.idempotency_key !== machineBodyKey(record.body)) return null;
    return { outcome: 'recorded', text: RECONCILE_TEXT.recorded };
  }
  if (answer.outcome === 'expired_not_recorded') {
    return typeof answer.fingerprint === 'string' && /^[0-9a-f]{64}$/.test(answer.fingerprint) ? { outcome: 'expired_not_recorded', text: RECONCILE_TEXT.expired } : null;
  }
  return answer.outcome === 'inactive_context' ? { outcome: 'inactive_context' } : null;
}

/** The answer of a stop/run observation must repeat the body; its sequence is one above the expected one. */
export function observationMatches(answer: unknown, body: FlatBody): boolean {
  return (
    isObject(answer) && answer.step === body.step && answer.equipment === body.equipment && answer.state === body.state &&
    answer.idempotency_key === body.idempotency_key && sameInstant(answer.observed_at, body.observed_at) && sameText(answer.reason, body.reason) &&
    typeof body.expected_sequence === 'number' && answer.sequence === body.expected_sequence + 1
  );
}

// ---- documents --------------------------------------------------------------------------------

const CONTEXTS = [
  /^worker-tasks\/[1-9][0-9]{0,15}$/,
  /^master-board\/tasks\/[1-9][0-9]{0,15}$/,
  /^quality-board\/items\/[1-9][0-9]{0,15}\/[1-9][0-9]{0,15}\/(?:0|[1-9][0-9]{0,15})$/,
];
const DOCUMENT_ID = /^(engineering|standard)-([1-9][0-9]{0,15})$/;

/** The download path of a document, or null for a context or identifier outside the known forms. */
export function documentDownloadPath(context: string, id: string): string | null {
  if (!CONTEXTS.some((c) => c.test(context))) return null;
  const m = DOCUMENT_ID.exec(id);
  if (!m || !Number.isSafeInteger(Number(m[2]))) return null;
  return `/api/me/${context}/documents/${m[1]}/${m[2]}/download/`;
}

export const PREVIEW_FORMATS = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'tif', 'tiff', 'pdf', 'stl', 'obj', 'glb', 'step', 'stp', 'iges', 'igs'];

// Separators, characters that file systems refuse, control and invisible formatting characters.
// eslint-disable-next-line no-control-regex
const UNSAFE = /[\u0000-\u001f\u007f-\u009f/\\:*?"<>|\u200b-\u200f\u2028-\u202e\u2066-\u2069\ufeff]/g;
// Device names are reserved with any extension after them ("NUL.txt", "NUL.tar.gz"), digits
// written as superscripts included.
const RESERVED = /^(con|prn|aux|nul|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3])$/i;
const reserved = (stem: string) => RESERVED.test(stem.split('.')[0].trimEnd());
const MAX_NAME = 120;

/**
 * The file name a download is saved under, made from the document's title: no path separators,
 * control characters or names a file system reserves; the document's format as its extension.
 */
export function safeFileName(title: string, format: string): string {
  const ext = /^[a-z0-9]{1,8}$/i.test(format) ? format.toLowerCase() : '';
  let stem = title.normalize('NFC').replace(UNSAFE, '_').replace(/\s+/g, ' ').replace(/_+/g, '_');
  stem = stem.replace(/^[\s.]+|[\s.]+$/g, '');
  if (ext && stem.toLowerCase().endsWith(`.${ext}`)) stem = stem.slice(0, -(ext.length + 1)).replace(/[\s.]+$/g, '');
  if (stem === '' || /^_+$/.test(stem) || reserved(stem)) stem = stem === '' || /^_+$/.test(stem) ? 'document' : `_${stem}`;
  stem = Array.from(stem).slice(0, MAX_NAME).join('').replace(/[\s.]+$/g, '') || 'document';
  return ext ? `${stem}.${ext}` : stem;
}
