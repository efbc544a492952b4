// The maintenance write: one record per machine in session storage, kept from before sending until the
// service's own receipt and a fresh read confirmed the outcome. The record holds no body: a write is never
// sent twice; an unknown outcome is settled only by checking the original.
import { api, ApiError, withOrg } from '../../frame/api/client';
import { readMachine, readReadings, readRecord } from './api';
import {
  expectedValues, expectedValuesHash, MAINTENANCE_ACTION, RESOURCES, WRITE_KEY_PREFIX, WRITE_TEXT,
  type MaintenanceOperation, type MaintenanceResource,
} from './commands';
import { bodyDigest, canonicalJson, compareAndDelete, compareAndWrite, counterValue, DIGEST, newCommandKey, readText } from './journalSeam';

export interface WriteScope {
  actor: number;
  organization: number;
  site: number;
  equipment: number;
}

export interface WriteRecord extends WriteScope {
  resource: MaintenanceResource;
  operation: MaintenanceOperation;
  target_id: number | null;
  command_id: string;
  body_hash: string;
  expected_fields: string[];
  expected_values_hash: string;
}

export type WriteOutcome =
  | { state: 'committed'; result: Record<string, unknown>; text: string }
  | { state: 'rejected'; text: string }
  | { state: 'refused'; text: string }
  | { state: 'unknown'; text: string };

const MEMBERS = ['actor', 'organization', 'site', 'equipment', 'resource', 'operation', 'target_id', 'command_id', 'body_hash', 'expected_fields', 'expected_values_hash'];
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const store = () => window.sessionStorage;

export const writeKey = (s: WriteScope) => `${WRITE_KEY_PREFIX}${s.actor}:${s.organization}:${s.site}:${s.equipment}`;

/** Whether a record (or something unreadable) blocks the machine. */
export function writePending(s: WriteScope): boolean {
  try {
    return readText(store(), writeKey(s)) !== null;
  } catch {
    return true;
  }
}

function parseRecord(text: string, s: WriteScope): WriteRecord | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(v) || Object.keys(v).length !== MEMBERS.length || !MEMBERS.every((m) => m in v)) return null;
  const r = v as unknown as WriteRecord;
  const fields = RESOURCES[r.resource]?.fields;
  const ok =
    r.actor === s.actor && r.organization === s.organization && r.site === s.site && r.equipment === s.equipment && !!fields &&
    (r.operation === 'create' ? r.target_id === null : r.operation === 'update' && isId(r.target_id)) &&
    typeof r.command_id === 'string' && DIGEST.test(r.body_hash) && DIGEST.test(r.expected_values_hash) &&
    Array.isArray(r.expected_fields) && r.expected_fields.length > 0 && new Set(r.expected_fields).size === r.expected_fields.length &&
    r.expected_fields.every((f) => fields.includes(f));
  return ok ? r : null;
}

/** The machine read afresh must belong to the organisation and the plant and grant the write. */
async function checkMachine(s: WriteScope, needsRecording: boolean): Promise<string | null> {
  const m = await readMachine(s.organization, s.equipment);
  const flags = [m.can_read_maintenance, m.can_manage_maintenance, m.can_record_counters];
  if (m.organization !== s.organization || !isId(m.work_center) || !flags.every((f) => typeof f === 'boolean') || m.can_read_maintenance !== true) {
    return WRITE_TEXT.rights;
  }
  if (m.site !== s.site) return WRITE_TEXT.plant;
  if (m.can_manage_maintenance !== true || (needsRecording && m.can_record_counters !== true)) return WRITE_TEXT.rights;
  return null;
}

/** Checks a receipt against the record member by member; returns its terminal state. Throws the text of the first failure. */
export function checkWriteReceipt(receipt: unknown, r: WriteRecord): 'committed' | 'rejected' {
  const model = RESOURCES[r.resource].model;
  if (
    !isObject(receipt) || receipt.command_id !== r.command_id || receipt.actor_id !== r.actor || receipt.organization_id !== r.organization ||
    receipt.site_id !== r.site || receipt.target_id !== r.equipment || receipt.action !== MAINTENANCE_ACTION || receipt.body_hash !== r.body_hash ||
    !isObject(receipt.target) || Object.keys(receipt.target).length !== 4 || receipt.target.equipment !== r.equipment ||
    receipt.target.operation !== r.operation || receipt.target.resource !== model || receipt.target.target_id !== r.target_id
  ) {
    throw new Error(WRITE_TEXT.foreignReceipt);
  }
  if (receipt.state === 'rejected' && receipt.applied === false && receipt.code === `${MAINTENANCE_ACTION}_validation_rejected`) return 'rejected';
  if (receipt.state === 'committed' && receipt.applied === true && isObject(receipt.result)) return 'committed';
  throw new Error(WRITE_TEXT.notTerminal);
}

const receiptPath = (r: WriteRecord) => withOrg(`/api/${r.resource}/commands/${r.command_id}/?equipment=${r.equipment}`, r.organization);

/** After a commit: expected values, own receipt, fresh row and (new counters) the initial reading's history. */
async function verifyCommit(r: WriteRecord, result: Record<string, unknown>, ownReceipt?: unknown): Promise<void> {
  if ((await expectedValuesHash(r.resource, result, r.expected_fields)) !== r.expected_values_hash) throw new Error(WRITE_TEXT.fieldsDiffer);
  const own = ownReceipt ?? (await api(receiptPath(r)));
  if (!isObject(own) || checkWriteReceipt(own, r) !== 'committed' || !isObject(own.result) || own.result.id !== result.id) throw new Error(WRITE_TEXT.ownReceipt);
  if (!isId(result.id)) throw new Error(WRITE_TEXT.ownReceipt);
  const fresh = await readRecord(r.organization, r.resource, result.id);
  const fields = RESOURCES[r.resource].fields;
  if (canonicalJson(expectedValues(r.resource, fresh, fields)) !== canonicalJson(expectedValues(r.resource, result, fields))) {
    throw new Error(WRITE_TEXT.freshDiffers);
  }
  if (r.resource === 'equipment-counters' && r.operation === 'create' && result.initial_reading !== null) {
    const want = counterValue(result.initial_reading);
    const history = await readReadings(r.organization, result.id);
    if (want === null || !history.some((h) => h.recorded_by === r.actor && counterValue(h.value) === want)) throw new Error(WRITE_TEXT.initialReading);
  }
}

function removeRecord(s: WriteScope, text: string): boolean {
  return compareAndDelete(store(), writeKey(s), text);
}

/** Settles a receipt: a rejection or a verified commit removes the record. */
async function settle(s: WriteScope, r: WriteRecord, text: string, receipt: unknown, own?: unknown, doneText: string = WRITE_TEXT.saved): Promise<WriteOutcome> {
  const state = checkWriteReceipt(receipt, r);
  if (state === 'rejected') {
    removeRecord(s, text);
    return { state: 'rejected', text: WRITE_TEXT.rejected };
  }
  const result = (receipt as { result: Record<string, unknown> }).result;
  await verifyCommit(r, result, own);
  if (!removeRecord(s, text)) return { state: 'unknown', text: WRITE_TEXT.unknown };
  return { state: 'committed', result, text: doneText };
}

/**
 * A new maintenance write: refused while the machine has a record; the machine is checked afresh, the record
 * stored and read back, then the command sent once and its outcome confirmed.
 */
export async function startMaintenanceWrite(
  s: WriteScope,
  resource: MaintenanceResource,
  operation: MaintenanceOperation,
  targetId: number | null,
  fields: Record<string, unknown>,
): Promise<WriteOutcome> {
  if (writePending(s)) return { state: 'refused', text: WRITE_TEXT.busy };
  const needsRecording = resource === 'equipment-counters' && operation === 'create' && fields.initial_reading !== null && fields.initial_reading !== undefined;
  let problem: string | null;
  try {
    problem = await checkMachine(s, needsRecording);
  } catch {
    problem = WRITE_TEXT.rights;
  }
  if (problem) return { state: 'refused', text: problem };

  const commandId = newCommandKey();
  const body: Record<string, unknown> = { ...fields, command_id: commandId };
  const expected = Object.keys(fields);
  const record: WriteRecord = {
    ...s, resource, operation, target_id: operation === 'create' ? null : targetId, command_id: commandId,
    body_hash: await bodyDigest(body), expected_fields: expected, expected_values_hash: await expectedValuesHash(resource, fields, expected),
  };
  const text = JSON.stringify(record);
  if (!compareAndWrite(store(), writeKey(s), null, text)) return { state: 'refused', text: WRITE_TEXT.notStored };

  const path = withOrg(operation === 'create' ? `/api/${resource}/?site=${s.site}` : `/api/${resource}/${targetId}/?site=${s.site}`, s.organization);
  let answer: unknown;
  try {
    answer = await api(path, { method: operation === 'create' ? 'POST' : 'PATCH', body: JSON.stringify(body), expectedStatus: operation === 'create' ? [200, 201] : 200 });
  } catch (e) {
    if (e instanceof ApiError && e.status === 422) {
      const outcome = await checkMaintenanceWrite(s, true);
      return outcome.state === 'rejected' ? { ...outcome, text: `${outcome.text} ${e.message}` } : outcome;
    }
    if (e instanceof ApiError && [400, 403, 404, 409].includes(e.status)) {
      // The service refused the command before applying it and keeps no receipt: nothing to check later.
      removeRecord(s, text);
      return { state: 'refused', text: e.message };
    }
    return { state: 'unknown', text: WRITE_TEXT.unknown };
  }
  try {
    return await settle(s, record, text, answer);
  } catch (e) {
    return { state: 'unknown', text: `${e instanceof Error ? e.message : String(e)} ${WRITE_TEXT.unknown}` };
  }
}

/** "Проверить исходную команду ТО": reads the own receipt and settles the record without writing again. */
export async function checkMaintenanceWrite(s: WriteScope, afterRefusal = false): Promise<WriteOutcome> {
  let text: string | null;
  try {
    text = readText(store(), writeKey(s));
  } catch {
    return { state: 'unknown', text: WRITE_TEXT.unknown };
  }
  if (text === null) return { state: 'refused', text: WRITE_TEXT.unknown };
  const r = parseRecord(text, s);
  if (!r) return { state: 'unknown', text: WRITE_TEXT.unknown };
  try {
    const receipt = await api(receiptPath(r));
    return await settle(s, r, text, receipt, receipt, afterRefusal ? WRITE_TEXT.saved : WRITE_TEXT.checked);
  } catch (e) {
    const detail = e instanceof Error && !(e instanceof ApiError) && e.message !== '' ? `${e.message} ` : '';
    return { state: 'unknown', text: `${detail}${WRITE_TEXT.unknown}` };
  }
}
