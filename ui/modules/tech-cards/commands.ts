// The screen's journal commands described once: steps (save and delete), new versions, plant
// visibility of a master and balance moves. Each is a guarded command of the frame's journal;
// this file names their keys, endpoints, receipts and the fresh reads that confirm them.

import Decimal from 'decimal.js';
import { api, ApiError } from '../../frame/api/client';
import {
  canonicalJson,
  guardedCommand,
  JournalError,
  receiptMismatch,
  type CommandScope,
  type GuardedRecord,
  type Receipt,
} from '../../frame/journal';
import { readCard, readCards, readMaterials, scopeQuery, type Scope } from './api';
import { graphHash, headerHash } from './hashes';
import { STEP, VERSION, VISIBILITY } from './texts';
import { COMPETENCY_FIELDS, GATE_FIELDS, STEP_FIELDS, type Card } from './types';

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const HEX64 = /^[0-9a-f]{64}$/;
const scopeOf = (s: CommandScope): Scope => ({ organization: s.organization, site: s.site });

/** Decimal texts compared as numbers ("1.50" equals "1.5"); anything else compared exactly. */
export function sameValue(sent: unknown, got: unknown): boolean {
  if (typeof sent === 'string' && typeof got === 'string' && /^\d+(\.\d+)?$/.test(sent) && /^\d+(\.\d+)?$/.test(got)) {
    return new Decimal(sent).eq(got);
  }
  try {
    return canonicalJson(sent ?? null) === canonicalJson(got ?? null);
  } catch {
    return false;
  }
}

const GUARD_TEXTS = {
  contextChanged: 'Контекст операции изменился.',
  notStored: 'Исходная операция не сохранена. Запрос не отправлен.',
  bodyChanged: 'Тело исходной операции изменилось.',
  historyChanged: 'История исходной операции изменилась.',
  removalFailed: 'Подтверждение на устройстве не сохранено.',
  damaged: 'Исходная команда повреждена. Новая запись заблокирована.',
  notFound: 'Исходная команда не найдена.',
} as const;

// ---- steps ----

export interface StepTarget {
  operation: 'create' | 'patch';
  tech_card: number;
  step: number | null;
}

const validStepTarget = (t: unknown): t is StepTarget =>
  isObject(t) && (t.operation === 'create' || t.operation === 'patch') && isId(t.tech_card) &&
  (t.operation === 'create' ? t.step === null : isId(t.step)) && Object.keys(t).length === 3;

function stepQuery(s: CommandScope): string {
  return scopeQuery(scopeOf(s));
}

/**
 * The first member of a step receipt that does not belong to this record: the common members, then
 * for a commit the operation, target and result, for a rejection only a blank name at the revision
 * the command expected.
 */
export function stepReceiptMismatch(value: unknown, record: GuardedRecord<StepTarget>): string | null {
  const t = record.target;
  const common = receiptMismatch(value, {
    action: 'step', commandId: record.command_id, actor: record.actor, organization: record.organization, site: record.site,
    targetId: t.step ?? undefined, target: t, bodyHash: record.body_hash,
  });
  if (common !== null) return common;
  const r = value as Receipt;
  if (r.state === 'rejected') {
    if (r.reason !== 'invalid_name') return 'reason';
    const expected = t.step === null ? null : record.body.expected_mutation_revision;
    return (r.mutation_revision ?? null) === expected ? null : 'mutation_revision';
  }
  if (r.operation !== (t.step === null ? 'create' : 'patch')) return 'operation';
  if (!isId(r.target_id) || (t.step !== null && r.target_id !== t.step)) return 'target_id';
  if (!Number.isInteger(r.mutation_revision) || (r.mutation_revision as number) < 0) return 'mutation_revision';
  if (!isObject(r.result) || r.result.id !== r.target_id || r.result.tech_card !== t.tech_card) return 'result';
  return null;
}

/** The first sent step field (or time component) the fresh step does not show. */
export function stepFieldMismatch(body: Record<string, unknown>, fresh: Record<string, unknown>): string | null {
  for (const f of STEP_FIELDS) if (!sameValue(body[f], fresh[f])) return f;
  if (Array.isArray(body.time_components)) {
    const got = Array.isArray(fresh.work_elements) ? (fresh.work_elements as Record<string, unknown>[]) : [];
    const sent = body.time_components as Record<string, unknown>[];
    if (got.length !== sent.length) return 'time_components';
    for (let i = 0; i < sent.length; i += 1) {
      for (const f of ['name', 'kind', 'duration_min', 'duration_basis', 'reference_qty']) {
        if (!sameValue(sent[i][f], got[i][f])) return `time_components.${f}`;
      }
    }
  }
  for (const [list, fields] of [['quality_gates', GATE_FIELDS], ['competency_requirements', COMPETENCY_FIELDS]] as const) {
    if (!Array.isArray(body[list])) continue;
    const pickAll = (items: unknown) => (Array.isArray(items) ? items : []).map((i: Record<string, unknown>) => Object.fromEntries(fields.map((f) => [f, i[f] ?? null])));
    if (!sameValue(pickAll(body[list]), pickAll(fresh[list]))) return list;
  }
  return null;
}

async function confirmStep(receipt: Receipt, record: GuardedRecord<StepTarget>): Promise<void> {
  const scope = scopeOf(record);
  const step = receipt.target_id as number;
  const state = await api<Record<string, unknown>>(`/api/tech-card-steps/${step}/mutation-state/?${stepQuery(record)}`, { cache: 'no-store' });
  const card = await readCard(scope, record.target.tech_card);
  const fresh = card.steps?.find((s) => s.id === step);
  const fail = () => new JournalError('mismatch', STEP.fieldsUnconfirmed);
  if (!isObject(state) || state.id !== step || state.tech_card !== record.target.tech_card || !fresh) throw fail();
  if (state.mutation_revision !== receipt.mutation_revision || fresh.mutation_revision !== receipt.mutation_revision) throw fail();
  if (stepFieldMismatch(record.body, state) !== null || stepFieldMismatch(record.body, fresh) !== null) throw fail();
  if (Array.isArray(record.body.time_components)) {
    if (typeof state.time_components_version !== 'string' || !HEX64.test(state.time_components_version)) throw fail();
    if (state.time_components_version !== fresh.time_components_version) throw fail();
    if (typeof state.card_revision !== 'number' || state.card_revision < (receipt.card_revision as number)) throw fail();
  }
}

export const stepCommand = guardedCommand<StepTarget>({
  keyPrefix: 'qor:step-command:v1:',
  scopeKey: (s, t) => `${s.actor}:${s.organization}:${s.site ?? 'org'}:${t.tech_card}:${t.step ?? 'new'}`,
  action: 'step',
  keyMembers: () => ['command_id'],
  validTarget: validStepTarget,
  endpoint: (s, t) => (t.step === null ? `/api/tech-card-steps/?${stepQuery(s)}` : `/api/tech-card-steps/${t.step}/change/?${stepQuery(s)}`),
  expectedStatus: [200, 201],
  receiptPath: (s, t, key) => `/api/tech-card-steps/commands/${key}/?${scopeQuery(scopeOf(s), { tech_card: t.tech_card })}`,
  targetId: (_s, t) => t.step ?? undefined,
  matchReceipt: stepReceiptMismatch,
  freshCheck: confirmStep,
  withCreatedAt: true,
  maxRecordLength: 131_072,
  texts: { ...GUARD_TEXTS, busy: STEP.busy, answerDiffers: STEP.foreignReceipt, foreignReceipt: STEP.foreignReceipt },
});

export interface StepDeleteTarget {
  operation: 'delete';
  tech_card: number;
  step: number;
}

export const stepDeleteCommand = guardedCommand<StepDeleteTarget>({
  keyPrefix: 'qor:step-delete:v1:',
  scopeKey: (s, t) => `${s.actor}:${s.organization}:${s.site ?? 'org'}:${t.tech_card}:${t.step}`,
  action: 'step',
  keyMembers: () => ['command_id'],
  validTarget: (t): t is StepDeleteTarget => isObject(t) && t.operation === 'delete' && isId(t.tech_card) && isId(t.step),
  endpoint: (s, t) => `/api/tech-card-steps/${t.step}/delete/?${stepQuery(s)}`,
  expectedStatus: 200,
  receiptPath: (s, t, key) => `/api/tech-card-steps/commands/${key}/?${scopeQuery(scopeOf(s), { tech_card: t.tech_card })}`,
  targetId: (_s, t) => t.step,
  matchReceipt: (value, record) => {
    const common = receiptMismatch(value, {
      action: 'step', commandId: record.command_id, actor: record.actor, organization: record.organization, site: record.site,
      targetId: record.target.step, target: record.target, bodyHash: record.body_hash,
    });
    if (common !== null) return common;
    return (value as Receipt).state === 'committed' && (value as Receipt).operation !== 'delete' ? 'operation' : null;
  },
  freshCheck: async (_receipt, record) => {
    try {
      await api(`/api/tech-card-steps/${record.target.step}/mutation-state/?${stepQuery(record)}`, { cache: 'no-store' });
    } catch (error) {
      if (error instanceof ApiError && error.status === 404) return;
      throw error;
    }
    throw new JournalError('mismatch', STEP.fieldsUnconfirmed);
  },
  withCreatedAt: true,
  maxRecordLength: 8192,
  texts: { ...GUARD_TEXTS, busy: STEP.busy, answerDiffers: STEP.foreignReceipt, foreignReceipt: STEP.foreignReceipt },
});

// ---- new versions ----

export interface VersionTarget {
  source: number;
  mode: 'clone' | 'blank';
  graphHash: string;
  headerHash: string;
}

/** The first member of a version receipt that does not belong to this record. */
export function versionReceiptMismatch(value: unknown, record: GuardedRecord<VersionTarget>): string | null {
  if (!isObject(value)) return 'receipt';
  const r = value;
  const t = record.target;
  const b = record.body;
  if (r.state !== 'committed' && r.state !== 'rejected') return 'state';
  if (r.applied !== (r.state === 'committed')) return 'applied';
  if (r.action !== 'tech_card_version') return 'action';
  if (r.command_id !== record.command_id) return 'command_id';
  if (r.actor_id !== record.actor || r.organization_id !== record.organization || (r.site_id ?? null) !== record.site) return 'scope';
  if (r.target_id !== t.source || !isObject(r.target) || r.target.source_card !== t.source) return 'target';
  if (r.body_hash !== record.body_hash) return 'body_hash';
  if (r.state === 'rejected') return r.code === 'tech_card_version_validation_rejected' ? null : 'code';
  const want: [string, unknown][] = [
    ['source_card', t.source], ['source_revision', b.source_revision], ['source_fingerprint', b.source_fingerprint], ['mode', b.mode],
    ['payload_hash', record.body_hash], ['target_status', 'draft'], ['target_revision', 0],
    ['machine_ideal_declarations_copied', false], ['execution_history_copied', false],
  ];
  for (const [name, v] of want) if (r[name] !== v) return name;
  if (!isId(r.target_card) || r.target_card === t.source) return 'target_card';
  if (!isId(r.target_version)) return 'target_version';
  return null;
}

async function confirmVersion(receipt: Receipt, record: GuardedRecord<VersionTarget>): Promise<void> {
  const scope = scopeOf(record);
  const id = receipt.target_card as number;
  const card = await readCard(scope, id);
  if (card.organization !== record.organization || card.site !== record.site || card.version !== receipt.target_version ||
      card.status !== 'draft' || card.revision !== 0 || card.is_active || card.published_at !== null || card.is_legacy_import) {
    throw new JournalError('mismatch', VERSION.draftMismatch + VERSION.keptSuffix);
  }
  const catalogue = await readCards(scope, { code: card.code });
  if (!catalogue.some((c) => c.id === id && c.version === card.version && c.status === 'draft')) {
    throw new JournalError('mismatch', VERSION.catalogMismatch + VERSION.keptSuffix);
  }
  if ((await headerHash(card, record.target.mode)) !== record.target.headerHash) {
    throw new JournalError('mismatch', VERSION.headerMismatch + VERSION.keptSuffix);
  }
  const materials = await readMaterials(scope, id);
  let content: string;
  try {
    content = await graphHash(card.steps ?? [], materials);
  } catch {
    throw new JournalError('mismatch', VERSION.contentMismatch + VERSION.keptSuffix);
  }
  if (content !== record.target.graphHash) throw new JournalError('mismatch', VERSION.contentMismatch + VERSION.keptSuffix);
}

export const versionCommand = guardedCommand<VersionTarget>({
  keyPrefix: 'qor:card-version:v1:',
  scopeKey: (s, t) => `${s.actor}:${s.organization}:${s.site ?? 'org'}:${t.source}`,
  action: 'tech_card_version',
  keyMembers: () => ['command_id'],
  validTarget: (t): t is VersionTarget =>
    isObject(t) && isId(t.source) && (t.mode === 'clone' || t.mode === 'blank') &&
    typeof t.graphHash === 'string' && HEX64.test(t.graphHash) && typeof t.headerHash === 'string' && HEX64.test(t.headerHash),
  endpoint: (s, t) => `/api/tech-cards/${t.source}/new-version/?${scopeQuery(scopeOf(s))}`,
  expectedStatus: [200, 201],
  receiptPath: (s, t, key) => `/api/tech-cards/${t.source}/version-commands/${key}/?${scopeQuery(scopeOf(s))}`,
  targetId: (_s, t) => t.source,
  matchReceipt: versionReceiptMismatch,
  freshCheck: confirmVersion,
  texts: {
    ...GUARD_TEXTS, busy: VERSION.held, answerDiffers: VERSION.resultUnconfirmed + VERSION.keptSuffix,
    foreignReceipt: VERSION.foreign + VERSION.keptSuffix,
  },
});

/**
 * Checks the card's version source for the chosen mode and computes the digests of the expected
 * new version from a fresh read. Throws the text to show; a missing field fails before anything is sent.
 */
export async function prepareVersion(scope: Scope, source: number, mode: 'clone' | 'blank') {
  const card = await readCard(scope, source);
  const materials = await readMaterials(scope, source);
  const vs = card.version_source;
  if (!vs || vs.can_create !== true || vs.source_card !== source || vs.source_revision !== card.revision ||
      typeof vs.source_fingerprint !== 'string' || !HEX64.test(vs.source_fingerprint) || !Array.isArray(vs.modes) || !vs.modes.includes(mode)) {
    throw new Error(VERSION.sourceUnconfirmed);
  }
  const graph = mode === 'clone' ? await graphHash(card.steps ?? [], materials) : await graphHash([], []);
  const header = await headerHash(card, mode);
  return {
    card,
    target: { source, mode, graphHash: graph, headerHash: header } satisfies VersionTarget,
    body: (key: string) => ({ command_id: key, mode, source_revision: vs.source_revision, source_fingerprint: vs.source_fingerprint }),
  };
}

// ---- plant visibility of an organisation master ----

export interface VisibilityTarget {
  card: number;
}

export interface Visibility {
  organization: number;
  card: number;
  owner_site: null;
  site_ids: number[];
  revision: string;
  invalid_visibility_count: number;
  can_manage_visibility: boolean;
  selection: 'explicit_snapshot';
  active_sites: { id: number; name: string; code: string }[];
}

export function isVisibility(value: unknown, organization: number, card: number): value is Visibility {
  if (!isObject(value)) return false;
  const v = value;
  const ids = v.site_ids;
  return v.organization === organization && v.card === card && v.owner_site === null && Array.isArray(ids) && ids.length <= 1000 &&
    ids.every(isId) && new Set(ids).size === ids.length && typeof v.revision === 'string' && HEX64.test(v.revision) &&
    Number.isInteger(v.invalid_visibility_count) && (v.invalid_visibility_count as number) >= 0 &&
    typeof v.can_manage_visibility === 'boolean' && v.selection === 'explicit_snapshot';
}

export async function readVisibility(organization: number, card: number): Promise<Visibility> {
  const v = await api<unknown>(`/api/tech-cards/${card}/site-visibility/?organization=${organization}`, { cache: 'no-store' });
  if (!isVisibility(v, organization, card)) throw new Error(VISIBILITY.unconfirmed);
  return v;
}

/** The first member of a visibility receipt that does not belong to this record. */
export function visibilityReceiptMismatch(value: unknown, record: GuardedRecord<VisibilityTarget>): string | null {
  if (!isObject(value)) return 'receipt';
  const r = value;
  const card = record.target.card;
  if (r.action !== 'tech_card_site_visibility') return 'action';
  if (r.command_id !== record.command_id) return 'command_id';
  if (r.actor_id !== record.actor || r.organization_id !== record.organization || r.site_id !== null) return 'scope';
  if (r.target_id !== card) return 'target_id';
  if (r.body_hash !== record.body_hash) return 'body_hash';
  if (r.state === 'committed') {
    if (r.applied !== true || typeof r.revision !== 'string' || !HEX64.test(r.revision)) return 'revision';
    const res = r.result;
    if (!isObject(res) || res.card !== card || res.owner_site !== null) return 'result';
    return sameValue(res.site_ids, record.body.site_ids) ? null : 'result.site_ids';
  }
  if (r.state === 'rejected') {
    if (r.applied !== false || r.code !== 'tech_card_site_visibility_validation_rejected') return 'code';
    return isObject(r.target) && r.target.card === card && typeof r.target.reason === 'string' ? null : 'target';
  }
  return 'state';
}

export const VISIBILITY_PREFIX = 'qor:card-visibility:v1:';
const MAX_VISIBILITY_PENDING = 100;

export const visibilityCommand = guardedCommand<VisibilityTarget>({
  keyPrefix: VISIBILITY_PREFIX,
  scopeKey: (s, t) => `${s.actor}:${s.organization}:${t.card}`,
  action: 'tech_card_site_visibility',
  keyMembers: () => ['command_id'],
  validTarget: (t): t is VisibilityTarget => isObject(t) && isId(t.card) && Object.keys(t).length === 1,
  endpoint: (s, t) => `/api/tech-cards/${t.card}/site-visibility/?organization=${s.organization}`,
  expectedStatus: 200,
  receiptPath: (s, t, key) => `/api/tech-cards/${t.card}/site-visibility/?organization=${s.organization}&command_id=${key}`,
  targetId: (_s, t) => t.card,
  matchReceipt: visibilityReceiptMismatch,
  freshCheck: async (receipt, record) => {
    const v = await readVisibility(record.organization, record.target.card);
    if (v.revision !== receipt.revision || !sameValue(v.site_ids, record.body.site_ids)) throw new JournalError('mismatch', VISIBILITY.unconfirmed);
    await readCard({ organization: record.organization, site: null }, record.target.card);
  },
  withCreatedAt: true,
  maxRecordLength: 32_768,
  texts: { ...GUARD_TEXTS, busy: STEP.busy, answerDiffers: VISIBILITY.unconfirmed, foreignReceipt: VISIBILITY.unconfirmed },
});

/** Pending visibility commands of a user and organisation in this tab. */
export function visibilityPendingCount(actor: number, organization: number): number {
  const prefix = `${VISIBILITY_PREFIX}${actor}:${organization}:`;
  let n = 0;
  for (let i = 0; i < sessionStorage.length; i += 1) if (sessionStorage.key(i)?.startsWith(prefix)) n += 1;
  return n;
}

export function visibilityFull(actor: number, organization: number): boolean {
  return visibilityPendingCount(actor, organization) >= MAX_VISIBILITY_PENDING;
}

// ---- balance moves ----

export interface BalanceTarget {
  card: number;
  payloadHash: string;
}

export const balanceCommand = guardedCommand<BalanceTarget>({
  keyPrefix: 'qor:balance-command:',
  scopeKey: (s, t) => `${s.actor}:${s.organization}:${s.site ?? 'org'}:${t.card}`,
  action: 'tech_card_balance',
  keyMembers: () => ['idempotency_key'],
  validTarget: (t): t is BalanceTarget => isObject(t) && isId(t.card) && typeof t.payloadHash === 'string' && HEX64.test(t.payloadHash),
  endpoint: (s, t) => `/api/tech-cards/${t.card}/balance-elements/?${scopeQuery(scopeOf(s))}`,
  expectedStatus: 200,
  receiptPath: (s, t, key) => `/api/tech-cards/${t.card}/balance-commands/${key}/?${scopeQuery(scopeOf(s))}`,
  targetId: (_s, t) => t.card,
  matchReceipt: (value, record) => {
    const common = receiptMismatch(value, {
      action: 'tech_card_balance', commandId: record.command_id, actor: record.actor, organization: record.organization, site: record.site,
      targetId: record.target.card, target: { card: record.target.card }, bodyHash: record.body_hash,
    });
    if (common !== null) return common;
    const r = value as Receipt;
    return r.state === 'committed' && !(isObject(r.result) && r.result.card === record.target.card && isId(r.result.draft_card)) ? 'result' : null;
  },
  freshCheck: async (receipt, record) => {
    const draft = (receipt.result as { draft_card: number }).draft_card;
    const card: Card = await readCard(scopeOf(record), draft);
    if (card.status !== 'draft') throw new JournalError('mismatch', 'Черновик переноса не подтверждён.');
  },
  texts: { ...GUARD_TEXTS, busy: STEP.busy, answerDiffers: 'Ответ балансировки выбранной техкарты не подтверждён.', foreignReceipt: 'Ответ балансировки выбранной техкарты не подтверждён.' },
});

// ---- material norms ----

export interface MaterialTarget {
  operation: 'create' | 'delete';
  tech_card: number;
  norm: number | null;
}

export const MATERIAL_TEXT = {
  foreign: 'Квитанция другой команды нормы не принята.',
  fresh: 'Свежие нормы материалов не подтвердили команду. Повторной отправки нет.',
} as const;

export const materialCommand = guardedCommand<MaterialTarget>({
  keyPrefix: 'qor:material-norm:v1:',
  scopeKey: (s, t) => `${s.actor}:${s.organization}:${s.site ?? 'org'}:${t.tech_card}`,
  action: 'tech_card_material',
  keyMembers: () => ['command_id'],
  validTarget: (t): t is MaterialTarget =>
    isObject(t) && (t.operation === 'create' ? t.norm === null : t.operation === 'delete' && isId(t.norm)) && isId(t.tech_card),
  endpoint: (s, t) => (t.operation === 'create' ? `/api/tech-card-materials/?${stepQuery(s)}` : `/api/tech-card-materials/${t.norm}/delete/?${stepQuery(s)}`),
  expectedStatus: [200, 201],
  receiptPath: (s, _t, key) => `/api/tech-card-materials/commands/${key}/?${stepQuery(s)}`,
  targetId: (_s, t) => t.norm ?? undefined,
  freshCheck: async (receipt, record) => {
    const norms = await readMaterials(scopeOf(record), record.target.tech_card);
    const found = norms.find((n) => n.id === receipt.target_id);
    const ok = record.target.operation === 'delete'
      ? found === undefined
      : found !== undefined && ['material', 'qty', 'per_output_qty', 'unit', 'grade', 'dimensions', 'blank_spec'].every((f) => sameValue(record.body[f], found[f]));
    if (!ok) throw new JournalError('mismatch', MATERIAL_TEXT.fresh);
  },
  withCreatedAt: true,
  texts: { ...GUARD_TEXTS, busy: STEP.busy, answerDiffers: MATERIAL_TEXT.foreign, foreignReceipt: MATERIAL_TEXT.foreign },
});

/** Steps of a card with a stored step command or deletion in this tab ("new" for a step not yet created). */
export function pendingSteps(scope: CommandScope, card: number): ('new' | number)[] {
  const found = new Set<'new' | number>();
  for (const prefix of ['qor:step-command:v1:', 'qor:step-delete:v1:']) {
    const start = `${prefix}${scope.actor}:${scope.organization}:${scope.site ?? 'org'}:${card}:`;
    for (let i = 0; i < sessionStorage.length; i += 1) {
      const key = sessionStorage.key(i);
      if (!key?.startsWith(start)) continue;
      const rest = key.slice(start.length);
      if (rest === 'new') found.add('new');
      else if (/^[1-9]\d*$/.test(rest)) found.add(Number(rest));
    }
  }
  return [...found];
}
