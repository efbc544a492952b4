// A plant's change of its part of a general plan: the slices it may change, the change itself and its
// commands. Each command is kept in session storage before it is sent and released only after its own
// receipt and a fresh read of the change confirm it; otherwise it stays held and nothing is sent again.

import { api } from '../../frame/api/client';
import { bodyDigest, compareAndDelete, compareAndWrite, isV4CommandKey, newCommandKey, readText } from '../../frame/journal';
import { scoped } from './api';

export const AMEND_TEXT = {
  noSlices: 'Подтверждённых общих планов с участием этого завода пока нет.',
  hasMore: 'Показана первая часть подтверждённого списка. Отсутствие плана здесь не означает его отсутствия на сервере.',
  heldPlanMissing: 'Исходная команда сохранена, но её общий план пока не подтверждён. Новый запрос заблокирован.',
  note: 'Только выбранный завод. Изменение проходит согласование; публикация общего плана выполняется отдельно.',
  noProposal: 'Редакция ещё не передана на согласование.',
  author: 'Автор запроса не принимает решение по собственному изменению.',
  check: 'Проверил выбранный завод, редакцию и последствия действия',
  storeBlocked: 'История команд недоступна. Новые записи заблокированы.',
  chooserBlocked: 'История согласования недоступна. Новый запрос заблокирован.',
  held: 'Сначала проверьте исходную команду.',
  notSaved: 'Не удалось сохранить исходную команду.',
  receipt: 'Исходная команда выбранного завода не подтверждена.',
  historyChanged: 'История исходной команды изменилась.',
  kept: 'Исходный номер сохранён; новая отправка не разрешена.',
  laterCheck: 'Результат пока не подтверждён. Ошибка или 404 сохраняют исходную команду.',
  notCommitted: 'Исходная команда согласования не подтверждена.',
  bodyDiffers: 'Данные исходной команды отличаются.',
  publishNot: 'Публикация не подтверждена.',
  decisionNot: 'Решение по исходному предложению не подтверждено.',
  submitNot: 'Отправка этой редакции не подтверждена.',
  otherRevision: 'Решение относится к другой редакции.',
  opOutside: 'Операция не ограничена выбранным заводом.',
  workOutside: 'Разовая работа другого завода не допускается.',
  ordersNot: 'Заказы среза не подтверждены.',
  machineOutside: 'Назначение оборудования другого завода.',
  badLink: 'Ссылка на рабочую редакцию не подтверждена.',
  notEditable: 'Рабочая редакция не подтверждена для изменения. Переданная на согласование редакция открывается через просмотр предложения.',
  draftPlan: 'План выбранного завода не подтверждён.',
  open: 'Открыта рабочая редакция части общего плана. Изменения не затрагивают исходный план; после расчёта передайте предложение на согласование. Прямая публикация этой редакции недоступна.',
} as const;

export const STATE_LABEL: Record<string, string> = {
  new: 'изменение не создано', editing: 'рабочая редакция', submitted: 'передано на согласование',
  approved: 'одобрено, не опубликовано', rejected: 'отклонено', published: 'опубликовано',
};

export type Purpose = 'amendment.create' | 'amendment.submit' | 'amendment.approve' | 'amendment.reject' | 'amendment.publish';

export interface SliceItem {
  parent_plan_id: number;
  base_revision_id: number;
  name: string;
  slice_url: string;
}

export interface SliceList {
  items: SliceItem[];
  has_more: boolean;
}

export interface ContentOp { id: number | string; name: string; order_id: number | null; start: string | null; end: string | null; work_center_id: number | null; equipment_id: number | null }
export interface Content {
  operations: ContentOp[];
  manual_works: { id: number; title: string; start: string | null; end: string | null }[];
  order_ids: number[];
  pins: { op_key: string; pinned_start: string }[];
  equipment: { op_key: string; equipment_id: number }[];
}

export interface Change {
  id: number;
  actor_id: number;
  parent_plan_id: number;
  site_id: number;
  base_revision_id: number;
  draft_plan_id: number;
  draft_fingerprint: string;
  state: string;
  published?: boolean;
  can_create?: boolean;
  can_edit?: boolean;
  can_submit: boolean;
  can_decide: boolean;
  can_publish: boolean;
  reason: string;
  before: unknown;
  proposal: unknown;
  receipt: { calculated_revision_id: number | null; command_id: string } | null;
  submit_command_id: string | null;
  submitted_by: number | null;
  submit_body_hash: string | null;
}

/** The plant's own references against which a content is checked. */
export interface PlantRefs {
  centres: Set<number>;
  machines: Map<number, number>;
  orders: Set<number>;
}

const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});
const text = (v: unknown) => (typeof v === 'string' ? v : null);
const first = (r: Record<string, unknown>, ...names: string[]) => names.map((n) => r[n]).find((v) => v !== undefined);

/** A slice or revision content as the service sent it, checked to stay within the plant. */
export function normaliseContent(value: unknown, refs: PlantRefs): Content {
  const c = rec(value);
  const list = (v: unknown) => (Array.isArray(v) ? v : []);
  const operations = list(c.operations).map((raw) => {
    const o = rec(raw);
    const op: ContentOp = {
      id: (isId(o.id) || typeof o.id === 'string' ? o.id : text(o.op_key) ?? 0) as number | string,
      name: text(o.name) ?? '',
      order_id: (first(o, 'order_id', 'order') ?? null) as number | null,
      start: text(first(o, 'start', 'early_start')),
      end: text(first(o, 'end', 'early_finish')),
      work_center_id: (first(o, 'work_center_id', 'work_center') ?? null) as number | null,
      equipment_id: (first(o, 'equipment_id', 'equipment') ?? null) as number | null,
    };
    const machineOk = op.equipment_id === null || (isId(op.equipment_id) && refs.centres.has(refs.machines.get(op.equipment_id) ?? -1));
    if (!isId(op.work_center_id) || !refs.centres.has(op.work_center_id) || !isId(op.order_id) || !refs.orders.has(op.order_id) || !machineOk) {
      throw new Error(AMEND_TEXT.opOutside);
    }
    return op;
  });
  const manual_works = list(c.manual_works).map((raw) => {
    const w = rec(raw);
    const id = first(w, 'manual_work_id', 'id');
    const centre = first(w, 'work_center_id', 'work_center');
    if (!isId(id) || (centre !== undefined && centre !== null && !(isId(centre) && refs.centres.has(centre)))) throw new Error(AMEND_TEXT.workOutside);
    return { id, title: text(first(w, 'title', 'name')) ?? '', start: text(w.start), end: text(w.end) };
  });
  const order_ids = list(c.order_ids);
  if (!order_ids.every((o) => isId(o) && refs.orders.has(o))) throw new Error(AMEND_TEXT.ordersNot);
  const equipment = list(c.equipment).map((raw) => {
    const e = rec(raw);
    if (!isId(e.equipment_id) || !refs.centres.has(refs.machines.get(e.equipment_id) ?? -1)) throw new Error(AMEND_TEXT.machineOutside);
    return { op_key: String(e.op_key), equipment_id: e.equipment_id };
  });
  const pins = list(c.pins).map((raw) => ({ op_key: String(rec(raw).op_key), pinned_start: String(rec(raw).pinned_start) }));
  return { operations, manual_works, order_ids: order_ids as number[], pins, equipment };
}

export const contentSummary = (c: Content) =>
  `Операций: ${c.operations.length}. Разовых работ: ${c.manual_works.length}. Заказов: ${c.order_ids.length}. Закреплений: ${c.pins.length}. Назначений оборудования: ${c.equipment.length}.`;

/** The change shown for a slice: in request mode the user's own open one, in decision mode the first to decide. */
export function pickChange(changes: Change[], parent: number, actor: number, mode: 'request' | 'decision'): Change | null {
  const mine = changes.filter((c) => c.parent_plan_id === parent);
  if (mode === 'request') return mine.find((c) => c.actor_id === actor && (c.state === 'editing' || c.state === 'submitted')) ?? null;
  return mine.find((c) => c.can_decide || c.can_publish) ?? mine[0] ?? null;
}

// --- the held command --------------------------------------------------------------------------

export interface WorkflowRecord {
  actor: number;
  organization: number;
  site: number;
  parent_plan_id: number;
  key: string;
  purpose: Purpose;
  target: number;
  body: Record<string, unknown>;
}

export const workflowKey = (actor: number, organization: number, site: number) => `qor:site-workflow:amendment:${actor}:${organization}:${site}`;

export class StoreBlocked extends Error {}

/** The held command of this plant, if any; an unreadable or malformed record blocks the workflow. */
export function readWorkflow(actor: number, organization: number, site: number, store: Storage = window.sessionStorage): { record: WorkflowRecord; text: string } | null {
  let stored: string | null;
  try {
    stored = readText(store, workflowKey(actor, organization, site));
  } catch {
    throw new StoreBlocked(AMEND_TEXT.storeBlocked);
  }
  if (stored === null) return null;
  try {
    const r = JSON.parse(stored) as WorkflowRecord;
    const ok = r.actor === actor && r.organization === organization && r.site === site && isId(r.parent_plan_id) && isV4CommandKey(r.key) &&
      isId(r.target) && typeof r.purpose === 'string' && r.purpose.startsWith('amendment.') && rec(r.body).command_id === r.key;
    if (!ok) throw new Error();
    return { record: r, text: stored };
  } catch {
    throw new StoreBlocked(AMEND_TEXT.storeBlocked);
  }
}

interface Context { actor: number; organization: number; site: number }
const q = (ctx: Context) => ({ organization: ctx.organization, site: ctx.site });

const PATHS: Record<Purpose, (target: number) => string> = {
  'amendment.create': () => '/api/plan-site-amendments/',
  'amendment.submit': (id) => `/api/plan-site-amendments/${id}/`,
  'amendment.approve': (id) => `/api/plan-site-amendments/${id}/decision/`,
  'amendment.reject': (id) => `/api/plan-site-amendments/${id}/decision/`,
  'amendment.publish': (id) => `/api/plan-site-amendments/${id}/publish/`,
};

const REFUSALS = [400, 401, 403, 404, 405, 409, 422];

/** Stores the command, sends it once and confirms it; returns the confirmed change. */
export async function dispatch(ctx: Context, purpose: Purpose, parent: number, target: number, fields: Record<string, unknown>, store: Storage = window.sessionStorage): Promise<Change> {
  if (readWorkflow(ctx.actor, ctx.organization, ctx.site, store)) throw new Error(AMEND_TEXT.held);
  const key = newCommandKey();
  const record: WorkflowRecord = { ...ctx, parent_plan_id: parent, key, purpose, target, body: { ...fields, command_id: key } };
  const text = JSON.stringify(record);
  if (!compareAndWrite(store, workflowKey(ctx.actor, ctx.organization, ctx.site), null, text)) throw new Error(AMEND_TEXT.notSaved);
  try {
    await api(scoped(PATHS[purpose](target), q(ctx)), { method: 'POST', body: JSON.stringify(record.body), _retry: true });
  } catch (e) {
    // A definite refusal wrote nothing: the command is released so that a corrected one may follow.
    const status = (e as { status?: number }).status;
    if (status !== undefined && REFUSALS.includes(status) && compareAndDelete(store, workflowKey(ctx.actor, ctx.organization, ctx.site), text)) throw e;
    throw new Error(`${e instanceof Error ? e.message : String(e)} ${AMEND_TEXT.kept}`);
  }
  try {
    return await confirm(ctx, record, text, store);
  } catch (e) {
    throw new Error(`${e instanceof Error ? e.message : String(e)} ${AMEND_TEXT.kept}`);
  }
}

/** The later check of a held command: reads its receipt and the change, releases it only when both confirm it. */
export async function checkHeld(ctx: Context, store: Storage = window.sessionStorage): Promise<Change | null> {
  const held = readWorkflow(ctx.actor, ctx.organization, ctx.site, store);
  if (!held) return null;
  try {
    return await confirm(ctx, held.record, held.text, store);
  } catch (e) {
    const status = (e as { status?: number }).status;
    throw new Error(status !== undefined ? AMEND_TEXT.laterCheck : `${e instanceof Error ? e.message : String(e)} ${AMEND_TEXT.kept}`);
  }
}

async function confirm(ctx: Context, r: WorkflowRecord, text: string, store: Storage): Promise<Change> {
  const receipt = rec(await api(scoped(`/api/plan-site-amendment-commands/${r.key}/`, q(ctx))));
  const action = r.purpose.slice('amendment.'.length);
  if (receipt.command_id !== r.key || receipt.actor_id !== r.actor || receipt.organization_id !== r.organization || receipt.site_id !== r.site ||
    receipt.purpose !== r.purpose || receipt.target_id !== r.target) throw new Error(AMEND_TEXT.receipt);
  if (readText(store, workflowKey(r.actor, r.organization, r.site)) !== text) throw new Error(AMEND_TEXT.historyChanged);
  const id = receipt.amendment_id;
  if (receipt.state !== 'committed' || receipt.parent_plan_id !== r.parent_plan_id || receipt.action !== action || !isId(id) ||
    (action !== 'create' && id !== r.target)) throw new Error(AMEND_TEXT.notCommitted);
  if ((action === 'create' || action === 'submit') && receipt.body_hash !== await bodyDigest(r.body)) throw new Error(AMEND_TEXT.bodyDiffers);
  if (action === 'publish' && (receipt.published !== true || receipt.other_sites_unchanged !== true || receipt.revision_id !== r.body.expected_revision_id)) {
    throw new Error(AMEND_TEXT.publishNot);
  }
  if ((action === 'approve' || action === 'reject') && (receipt.reason !== r.body.reason || receipt.published !== false || receipt.other_sites_unchanged !== true)) {
    throw new Error(AMEND_TEXT.decisionNot);
  }
  const change = await api<Change>(scoped(`/api/plan-site-amendments/${id}/`, q(ctx)));
  if (!change || change.id !== id) throw new Error(AMEND_TEXT.notCommitted);
  if (action === 'submit' && (change.submit_command_id !== r.key || change.submitted_by !== r.actor || change.submit_body_hash !== receipt.body_hash)) {
    throw new Error(AMEND_TEXT.submitNot);
  }
  if ((action === 'approve' || action === 'reject') && (change.draft_fingerprint !== r.body.expected_fingerprint || change.receipt?.command_id !== r.key)) {
    throw new Error(AMEND_TEXT.otherRevision);
  }
  if (!compareAndDelete(store, workflowKey(r.actor, r.organization, r.site), text)) throw new Error(AMEND_TEXT.historyChanged);
  return change;
}

// --- reads -------------------------------------------------------------------------------------

export async function readSlices(ctx: Context): Promise<SliceList> {
  const a = rec(await api(scoped('/api/plan-site-slices/', q(ctx))));
  const items = Array.isArray(a.items) ? (a.items as SliceItem[]) : null;
  if (a.organization_id !== ctx.organization || a.site_id !== ctx.site || !items ||
    !items.every((i) => isId(i.parent_plan_id) && isId(i.base_revision_id) && i.slice_url === `/api/plans/${i.parent_plan_id}/site-slice/${ctx.site}/`)) {
    throw new Error(AMEND_TEXT.receipt);
  }
  return { items, has_more: a.has_more === true };
}

export const readSlice = (ctx: Context, item: SliceItem) => api<Record<string, unknown>>(scoped(item.slice_url, q(ctx)));
export const readChanges = (ctx: Context) => api<Change[]>(scoped('/api/plan-site-amendments/', q(ctx)));

/** The `amendment` and `plan` keys of a link to a working revision, each exactly one positive integer. */
export function linkKeys(query: URLSearchParams): { amendment: number; plan: number } | null | 'bad' {
  const a = query.getAll('amendment');
  if (a.length === 0) return null;
  const p = query.getAll('plan');
  const one = (v: string[]) => (v.length === 1 && /^[1-9]\d{0,15}$/.test(v[0]) ? Number(v[0]) : null);
  const amendment = one(a);
  const plan = one(p);
  return amendment === null || plan === null ? 'bad' : { amendment, plan };
}

/** The change opened by link must be the user's own working revision of that plan, still editable. */
export function checkLinkedChange(c: Change | null, link: { amendment: number; plan: number }, actor: number, sites: number[]): void {
  if (!c || c.id !== link.amendment || c.actor_id !== actor || c.draft_plan_id !== link.plan || !sites.includes(c.site_id) ||
    c.state !== 'editing' || c.can_edit !== true) throw new Error(AMEND_TEXT.notEditable);
}
