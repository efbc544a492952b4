import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { apiList } from '../../../frame/api/list';
import { api, sessionGeneration } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { ConfirmDialog } from '../../../frame/components/Dialog';
import { Notice } from '../../../frame/components/Notice';
import { onJournalChange } from '../../../frame/events';
import { purposeSites, siteList } from '../../../frame/scope/scope';
import { currentMembership } from '../../../frame/session/profile';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useFormReport, WorkArea } from '../../../frame/workArea/WorkArea';
import {
  chooseMachine, clearPins, createPlan, listCards, listMachines, listPlantSites, listProducts, listWorkCentres, TEXT as API_TEXT, type Product, type RouteCard, listOrders, listPlans, orderCommand, pinOperation, publishPlan, readCalculation,
  readManualWorks, readPlan, readPressure, type Pressure, recompute, scoped, type Calculation, type Machine, type NewPlan, type Operation, type Order, type Plan, type Scope,
} from '../api';
import { ChainStopped, completeChange, executeChange, prepareChange, reviewChange, type Stored } from '../commands';
import { HistoryError, readHistory, type ChangeAction, type CompositionRecord, type Mode } from '../composition';
import { AmendmentDialog } from '../components/AmendmentDialog';
import { CreatePlanDialog } from '../components/CreatePlanDialog';
import { MaterialsPanel } from '../components/MaterialsPanel';
import { OperationsTable } from '../components/OperationsTable';
import { ParametersForm } from '../components/ParametersForm';
import { ReviewCard } from '../components/ReviewCard';
import { RouteAssign, routeChoices } from '../components/RouteAssign';
import { ViewsToolbar } from '../components/ViewsToolbar';
import { WhatIfPanel } from '../components/WhatIfPanel';
import { PARAM_TEXT, checkPendingParameters, readIntent, saveOrganizationParameters, savePlantParameters, type ParameterValues } from '../parameters';
import { COMMITMENT, orderSourceLabel, orderStatusLabel } from '../labels';
import { commandHeld, HELD_EVENTS, HELD_TEXT } from '../heldCommands';
import { manualOperations } from '../manualWorks';
import { AMEND_TEXT, checkLinkedChange, linkKeys, readWorkflow, type Change } from '../amendments';
import { defaultPlan } from '../planChoice';
import { mayManage, mayPublish, planningScope } from '../scope';
import { VIEW_TEXT, filterOperations, operationsPerPlant, placeOperations, readPageQuery, type Execution, type View, type WorkCentre } from '../views';
import { stepStatusOf } from '../labels';
import { CreateOrderButton } from '../../orders/create/CreateOrderButton';
import { createdText } from '../../orders/create/texts';

const T = {
  noOrg: 'Выберите предприятие для просмотра планов.',
  noPlantAccess: 'Нет доступа к планированию завода.',
  noPlans: 'Планов ещё нет',
  noPlansReader: 'План создаёт сотрудник с правом управления планированием.',
  offline: 'Нет связи. Ранее загруженный план — снимок; новые расчёты и публикации не отправляются.',
  refsLoading: 'Планы уже доступны. Загружаем справочники; изменение пока недоступно.',
  notComputed: 'План ещё не рассчитан',
  forbidden: 'Общий план доступен только пользователям с полномочиями на всё предприятие. Свои задания откройте в рабочем месте.',
  planBusy: 'Для этого плана сохранено незавершённое изменение. Проверьте его ниже; неизвестный исход не разрешает новые зависимые записи.',
  contextChanged: 'Контекст плана изменён.',
  plantNote: 'Планы и отдельные работы доступны только для назначенных вам заводов. Заказы и изделия доступны только на назначенном вам заводе; общие исторические записи без завода здесь не показываются.',
} as const;

/** Recommendations of the resource load answer; entries without their three texts are left out. */
const recommendationsOf = (p: Pressure) => (Array.isArray(p.recommendations) ? p.recommendations : [])
  .filter((r) => !!r && typeof r.action === 'string' && typeof r.basis === 'string' && typeof r.limitation === 'string');
const fmt = (iso: string) => new Date(iso).toLocaleString('ru-RU');
const sameSet = (a: number[], b: number[]) => a.length === b.length && [...a].sort().join(',') === [...b].sort().join(',');
const linksOf = (p: Plan) => p.order_links.map((l) => l.order);

export default function PlanningPage() {
  return (
    <WorkArea step={14}>
      <PlanningWorkspace />
    </WorkArea>
  );
}

const SWITCH_QUESTION = 'При выборе другого плана текущий несохранённый выбор или редактор закроется. Продолжить? Исходные неподтверждённые запросы сохранятся.';

function PlanningWorkspace() {
  const { me, orgId } = useAuth();
  const [query, setQuery] = useSearchParams();
  const navigate = useNavigate();
  const membership = currentMembership(me, orgId);
  const scope = useMemo(() => (membership ? planningScope(membership) : null), [membership]);
  const actor = me?.id ?? 0;

  const querySite = Number(query.get('site'));
  const site = scope?.kind === 'site' ? (scope.sites.includes(querySite) ? querySite : (scope.sites[0] ?? null)) : null;
  const req: Scope | null = scope ? { organization: scope.organization, site } : null;

  const [plans, setPlans] = useState<Plan[] | null>(null);
  const [orders, setOrders] = useState<Order[] | null>(null);
  const [machines, setMachines] = useState<Machine[]>([]);
  const [sites, setSites] = useState<{ id: number; name: string }[]>([]);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [refsError, setRefsError] = useState<string | null>(null);
  const [calc, setCalc] = useState<Calculation | null>(null);
  const [manual, setManual] = useState<Operation[]>([]);
  const [pressure, setPressure] = useState<Pressure | null>(null);
  const [calcError, setCalcError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<number[]>([]);
  const [mode, setMode] = useState<Mode>('on_time');
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [online, setOnline] = useState(typeof navigator === 'undefined' ? true : navigator.onLine);
  const [history, setHistory] = useState<CompositionRecord[]>([]);
  const [historyError, setHistoryError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [createStatus, setCreateStatus] = useState<string | null>(null);
  const [createdId, setCreatedId] = useState<number | null>(null);
  const [confirmClear, setConfirmClear] = useState(false);
  const [readBack, setReadBack] = useState<{ id: number; orders: number[]; mode: string } | null>(null);
  const [search, setSearch] = useState('');
  const [editing, setEditing] = useState<Order | null>(null);
  const [intentTick, setIntentTick] = useState(0);
  const [held, setHeld] = useState(false);
  const [centres, setCentres] = useState<WorkCentre[]>([]);
  const [cards, setCards] = useState<RouteCard[]>([]);
  const [, setProducts] = useState<Product[]>([]);
  const [partialPlants, setPartialPlants] = useState(false);
  const [plantFilter, setPlantFilter] = useState<number | null | undefined>(undefined);
  const [execution, setExecution] = useState<Execution>('all');
  const [switchTo, setSwitchTo] = useState<string | null>(null);
  const [amending, setAmending] = useState<'request' | 'decision' | null>(null);
  const [reviewSite, setReviewSite] = useState<number | null>(null);
  const [linked, setLinked] = useState<Plan | null>(null);
  const [linkError, setLinkError] = useState<string | null>(null);

  const planParam = Number(query.get('plan'));
  const link = linkKeys(query);
  // A working revision opened by its link joins the list; without a link the usual choice applies.
  const allPlans = plans && linked ? [...plans.filter((p) => p.id !== linked.id), linked] : plans;
  const selected = !allPlans ? null : link !== null
    ? (linked && link !== 'bad' && linked.id === link.plan ? linked : null)
    : (allPlans.find((p) => p.id === planParam) ?? defaultPlan(allPlans));
  const contextKey = `${scope?.organization}:${site}:${selected?.id}:${actor}`;
  const context = useRef(contextKey);
  context.current = contextKey;
  const generation = useRef(sessionGeneration());
  const listsContext = useRef('');
  listsContext.current = `${scope?.organization}:${site}`;
  const current = (key: string, gen: number) => () => context.current === key && sessionGeneration() === gen;

  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    return () => { window.removeEventListener('online', up); window.removeEventListener('offline', down); };
  }, []);

  const readRecords = useCallback(() => {
    if (!scope) return;
    try {
      setHistory(readHistory(actor, scope.organization).map((e) => e.record));
      setHistoryError(null);
    } catch (e) {
      setHistoryError(e instanceof HistoryError ? e.message : String(e));
    }
  }, [actor, scope]);
  useEffect(() => { readRecords(); return onJournalChange(readRecords); }, [readRecords]);

  const scanHeld = useCallback(() => setHeld(scope ? commandHeld(actor, scope.organization) : false), [actor, scope]);
  useEffect(() => {
    scanHeld();
    for (const name of HELD_EVENTS) window.addEventListener(name, scanHeld);
    return () => { for (const name of HELD_EVENTS) window.removeEventListener(name, scanHeld); };
  }, [scanHeld]);

  const loadLists = useCallback(async () => {
    if (!req) return;
    // Lists read for an organisation, plant or session that is no longer the page's are dropped.
    const key = listsContext.current;
    const gen = sessionGeneration();
    const stale = () => listsContext.current !== key || sessionGeneration() !== gen;
    setRefsError(null);
    try {
      const p = await listPlans(req);
      if (stale()) return;
      setPlans(p);
      setLoadError(null);
    } catch (e) {
      if (!stale()) setLoadError(e instanceof Error ? e.message : String(e));
      return;
    }
    try {
      const plantSites = req.site === null
        ? apiList<{ id: number; name: string }>(scoped('/api/sites/', req)).then((sites) => ({ sites, partial: false }))
        : listPlantSites(req.organization, scope?.kind === 'site' ? scope.sites : [req.site], req.site);
      const [o, m, w, c, p, s] = await Promise.all([listOrders(req), listMachines(req), listWorkCentres(req), listCards(req), listProducts(req), plantSites]);
      if (stale()) return;
      setOrders(o);
      setMachines(m);
      setCentres(w);
      setCards(c);
      setProducts(p);
      setSites(s.sites);
      setPartialPlants(s.partial);
    } catch (e) {
      if (!stale()) setRefsError(e instanceof Error ? e.message : String(e));
    }
  }, [req?.organization, req?.site]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => { void loadLists(); }, [loadLists]);

  const linkText = link === null ? '' : link === 'bad' ? 'bad' : `${link.amendment}:${link.plan}`;
  useEffect(() => {
    setLinked(null);
    setLinkError(null);
    if (!scope || link === null) return;
    if (link === 'bad') { setLinkError(AMEND_TEXT.badLink); return; }
    let live = true;
    (async () => {
      const plantOf = scope.kind === 'site' ? site : null;
      if (plantOf === null) throw new Error(AMEND_TEXT.notEditable);
      const c = await api<Change>(scoped(`/api/plan-site-amendments/${link.amendment}/`, { organization: scope.organization, site: plantOf }))
        .catch(() => null);
      checkLinkedChange(c, link, actor, scope.sites);
      const plan = await api<Plan>(scoped(`/api/plans/${link.plan}/`, { organization: scope.organization, site: c!.site_id })).catch(() => null);
      if (!plan || plan.id !== link.plan || plan.organization !== scope.organization || plan.site !== c!.site_id || plan.is_active !== true) {
        throw new Error(AMEND_TEXT.draftPlan);
      }
      if (live) setLinked({ ...plan, amendment_id: c!.id, amendment_parent_id: c!.parent_plan_id, amendment_editable: true });
    })().catch((e) => { if (live) setLinkError(e instanceof Error ? e.message : String(e)); });
    return () => { live = false; };
  }, [linkText, scope?.organization, site, actor]); // eslint-disable-line react-hooks/exhaustive-deps

  const loadCalculation = useCallback(async (resetSelection: boolean) => {
    if (!req || !selected) return;
    const key = context.current;
    try {
      const [c, works, load] = await Promise.all([readCalculation(selected.id, req), readManualWorks(selected.id, req), readPressure(selected.id, req)]);
      if (context.current !== key) return;
      const pseudo = manualOperations(works, selected.id);
      setCalc(c);
      setManual(pseudo);
      setPressure(load && Array.isArray(load.resources) ? load : null);
      setCalcError(null);
      if (resetSelection) { setChosen(linksOf(c.plan)); setMode(c.plan.mode); }
    } catch (e) {
      if (context.current !== key) return;
      const status = (e as { status?: number }).status;
      setCalcError(status === 403 ? T.forbidden : e instanceof Error ? e.message : String(e));
    }
  }, [selected?.id, req?.organization, req?.site]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => { setCalc(null); void loadCalculation(true); }, [loadCalculation]);

  let intent: ReturnType<typeof readIntent> = null;
  if (scope && site !== null) {
    try {
      intent = readIntent(actor, scope.organization, site);
    } catch {
      intent = { intent: { actor, expected_revision: '', order: 0, organization: scope.organization, parameters_hash: '', plan: 0, site }, text: '' };
    }
  }
  void intentTick;
  const unsavedSelection = !!calc && !sameSet(linksOf(calc.plan), chosen);
  const openChanges = history.some((r) => r.status === 'prepared' || r.status === 'unknown' || r.status === 'refused' || r.status === 'acknowledged');
  // Unsaved choices and editors make leaving ask; open changes, intents and held commands make it warn of unknown outcomes.
  useFormReport({
    dirty: unsavedSelection || editing !== null || creating,
    pending: busy,
    uncertain: openChanges || intent !== null || held || historyError !== null || createStatus !== null,
  });

  if (!scope || !req) return <Notice>{T.noOrg}</Notice>;
  if (scope.kind === 'site' && scope.sites.length === 0) return <Notice kind="refusal">{T.noPlantAccess}</Notice>;

  // The plant whose changes of general plans the header offers: a plant planner's selected plant, or the
  // plant an organisation planner picks for review.
  const amendSite = scope.kind === 'site' ? site : (reviewSite ?? sites[0]?.id ?? null);
  let amendHeld = false;
  if (scope.kind === 'site' && site !== null) {
    try {
      amendHeld = readWorkflow(actor, scope.organization, site) !== null;
    } catch {
      amendHeld = true;
    }
  }
  const planBlocked = selected ? history.some((r) => r.plan === selected.id && r.status !== 'reviewed' && r.status !== 'complete') : false;
  const gateRefusal = held ? HELD_TEXT.commands : !online ? T.offline : historyError ?? (planBlocked ? T.planBusy : !calc ? 'Расчёт плана ещё не загружен.' : orders === null ? T.refsLoading : null);
  const canManage = selected ? mayManage(scope, selected.site) : false;

  /** Runs one plan command at a time; a changed context stops it. */
  const command = async (work: (isCurrent: () => boolean) => Promise<string | void>) => {
    if (busy) return;
    if (gateRefusal) { setMessage(gateRefusal); return; }
    setBusy(true);
    setMessage(null);
    const isCurrent = current(context.current, generation.current);
    try {
      const text = await work(isCurrent);
      if (text) setMessage(text);
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
      readRecords();
      scanHeld();
    }
  };

  const reread = async () => {
    await loadCalculation(true);
    await loadLists();
  };

  const runChain = (action: ChangeAction) => command(async (isCurrent) => {
    if (!selected || !calc) return;
    const before = linksOf(calc.plan);
    let stored: Stored = await prepareChange({ actor, organization: scope.organization, plan: selected.id, before, chosen, mode, action });
    stored = await executeChange(stored, req, isCurrent);
    let plan: Plan;
    try {
      plan = (await readCalculation(selected.id, req)).plan;
      await reread();
    } catch {
      return 'Все отправленные этапы подтверждены, но текущее состояние не перечитано. Не повторяйте запись: используйте чтение и проверку сохранённого изменения ниже.';
    }
    if (!sameSet(linksOf(plan), chosen) || (action === 'compute' && plan.mode !== mode)) {
      return 'Отправленные этапы подтверждены, но прочитанный состав или стратегия отличаются от исходного выбора. Проверьте текущий план и сохранённую историю; новая запись автоматически не выполняется.';
    }
    await completeChange(stored);
    return action === 'compute'
      ? 'Этапы расчёта подтверждены, план перечитан. Публикация остаётся отдельным действием.'
      : 'Состав подтверждён и перечитан. Выбранная в форме стратегия сохраняется до отдельного расчёта.';
  });

  const create = async (body: NewPlan) => {
    // A creation in flight or of unknown outcome is never sent again from this dialog.
    if (busy || createStatus !== null) return;
    if (held) { setMessage(HELD_TEXT.commands); return; }
    setCreateStatus('Отправляем создание. При неподтверждённом ответе повтор не выполняется.');
    setBusy(true);
    const isCurrent = current(context.current, generation.current);
    let createdPlan: number | null = null;
    try {
      const created = await createPlan(body, req);
      createdPlan = created.id;
      setCreatedId(created.id);
      const read = await readPlan(created.id, req, body);
      if (body.order_ids.length === 0) {
        setCreating(false);
        setMessage('План завода создан. Добавьте отдельную работу и рассчитайте план; публикация выполняется отдельно.');
      } else {
        let stored = await prepareChange({ actor, organization: scope.organization, plan: created.id, before: linksOf(read), chosen: body.order_ids, mode: body.mode, action: 'compute' });
        stored = await executeChange(stored, req, isCurrent);
        const again = await readPlan(created.id, req);
        if (!sameSet(linksOf(again), body.order_ids) || again.mode !== body.mode) {
          throw new Error('Расчёт подтверждён, но текущий состав отличается. Проверьте сохранённое изменение без новой отправки.');
        }
        await completeChange(stored);
        setCreating(false);
        setMessage('План создан, состав и расчёт подтверждены. Открываем Гант. Публикация остаётся отдельным действием.');
      }
      await loadLists();
      setQuery((q: URLSearchParams) => { const n = new URLSearchParams(q); n.set('plan', String(created.id)); return n; });
      setCreateStatus(null);
      setCreatedId(null);
    } catch (e) {
      const text = e instanceof ChainStopped || e instanceof Error ? e.message : String(e);
      // Only a refusal of the creation itself settles it; a later step failing leaves a created plan behind.
      const refused = createdPlan === null ? (e as { status?: number }).status : undefined;
      setCreateStatus(body.site === undefined && refused !== undefined && [400, 401, 403, 404, 405, 409, 422].includes(refused)
        ? null
        : `${text} Этапы не атомарны. Неподтверждённый запрос не отправляется повторно; перечитайте планы и проверьте историю состава.`);
      if (body.site === undefined) setMessage(text);
    } finally {
      setBusy(false);
      readRecords();
    }
  };

  const pin = (op: Operation, iso: string) => command(async () => {
    if (!selected) return;
    await pinOperation(selected.id, op.id, iso, req);
    const plan = await recompute(selected.id, selected.mode, req);
    await reread();
    return plan.warnings.some((w) => w.blocking)
      ? 'Закрепление сохранено в черновике, но есть конфликт. Расчёт может отложить начало; публикация заблокирована до устранения предупреждений.'
      : 'Перенос сохранён и зависимости пересчитаны. Проверьте новое начало и окончание; публикация выполняется отдельно.';
  });

  const unpinAll = () => command(async () => {
    if (!selected) return;
    setConfirmClear(false);
    await clearPins(selected.id, req);
    await recompute(selected.id, selected.mode, req);
    await reread();
    return 'Закрепления сняты, текущий состав пересчитан. Проверьте новые даты; публикация — отдельным действием.';
  });

  const machine = (op: Operation, id: number) => command(async () => {
    if (!selected) return;
    await chooseMachine(selected.id, op.id, id, req);
    await reread();
    return 'Станок выбран, расчёт обновлён. Проверьте сроки и отдельно опубликуйте план.';
  });

  const publish = () => command(async () => {
    if (!selected) return;
    await publishPlan(selected.id, req);
    await reread();
  });

  const commit = (o: Order, action: 'confirm-demand' | 'release-to-work' | 'assign-route', body: object = {}) => command(async () => {
    await orderCommand(o.id, action, body, req);
    await reread();
  });

  const review = async (record: CompositionRecord) => {
    try {
      const entry = readHistory(actor, scope.organization).find((e) => e.record.id === record.id);
      if (!entry) return;
      await reviewChange({ key: entry.key, text: entry.text, record: entry.record });
      setMessage('Подтверждённые этапы и прочитанное состояние приняты. Исходный выбор остаётся в истории. Новые команды выполняются только вашим отдельным действием.');
      await reread();
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    } finally {
      readRecords();
    }
  };

  const readCurrent = async () => {
    if (!selected) return;
    try {
      const c = await readCalculation(selected.id, { organization: scope.organization, site: req.site });
      setReadBack({ id: c.plan.id, orders: linksOf(c.plan), mode: c.plan.mode });
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    }
  };

  const mayEditParameters = (o: Order) => scope.kind === 'organization'
    ? scope.manageOrders
    : !!selected && mayManage(scope, site) && selected.site === site && !selected.amendment_id && o.site === site && o.can_manage_planning_parameters === true && !intent;

  const saveParameters = (o: Order, values: ParameterValues) => command(async () => {
    try {
      const text = scope.kind === 'organization' || site === null || !selected
        ? await saveOrganizationParameters(req, o.id, values)
        : await savePlantParameters(actor, { organization: scope.organization, site }, selected.id, o, values);
      setEditing(null);
      await loadLists();
      return text;
    } finally {
      setIntentTick((n) => n + 1);
    }
  });

  const checkIntent = async () => {
    if (site === null) return;
    try {
      setMessage(await checkPendingParameters(actor, { organization: scope.organization, site }));
      await loadLists();
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    } finally {
      setIntentTick((n) => n + 1);
    }
  };

  const switchPlan = (id: string) => {
    setSwitchTo(null);
    setEditing(null);
    setCreating(false);
    const n = new URLSearchParams(query);
    n.set('plan', id);
    n.delete('amendment');
    setQuery(n);
  };

  const operations = calc ? Object.values(calc.by_equipment).flat() : [];
  const pageQuery = readPageQuery(query);
  const setQueryKey = (key: string, value: string | null) => setQuery((q: URLSearchParams) => {
    const n = new URLSearchParams(q);
    if (value === null) n.delete(key); else n.set(key, value);
    return n;
  });
  const plantNames = new Map(sites.map((s) => [s.id, s.name]));
  const placed = placeOperations([...operations, ...manual], centres, plantNames);
  const orderSteps = new Map((orders ?? []).map((o) => [o.id, o.steps]));
  const plantShown = plantFilter === undefined ? (scope.kind === 'organization' ? null : site) : plantFilter;
  const filtered = filterOperations(placed, { site: plantShown, execution }, (op) => stepStatusOf(orderSteps.get(op.order) ?? [], op));
  const tableOperations = filtered.shown;
  const showAll = () => { setPlantFilter(scope.kind === 'organization' ? null : undefined); setExecution('all'); };
  const orderMap = new Map((orders ?? []).map((o) => [o.id, o]));
  const inCalc = new Set(operations.map((o) => o.order));
  const needle = search.trim().toLowerCase();
  const pickable = (orders ?? []).filter((o) => o.status !== 'done' && o.status !== 'cancelled' &&
    (selected?.site == null || o.site === selected.site) &&
    (!needle || [o.number, o.product_name, o.product_code].some((t) => t.toLowerCase().includes(needle))));
  const planState = (p: Plan) => {
    if (!p.last_computed_at) return T.notComputed;
    const draft = p.published_revision ? 'Текущий расчёт' : `Черновой расчёт: ${fmt(p.last_computed_at)}`;
    if (!p.published_revision) return draft;
    const newer = p.last_computed_at > p.published_revision.published_at ? ' · есть более свежий черновой расчёт' : '';
    return `Опубликована версия №${p.published_revision.number} от ${fmt(p.published_revision.published_at)}.${newer}`;
  };
  // A plant's parameter write of unknown outcome holds publication back until it is checked.
  const publishable = selected && calc && !selected.amendment_id && mayPublish(scope, selected.site) && !!calc.plan.last_computed_at && online && !busy &&
    !calc.plan.warnings.some((w) => w.blocking) && !planBlocked && !(scope.kind === 'site' && intent !== null);
  const unchanged = calc ? sameSet(linksOf(calc.plan), chosen) : true;

  return (
    <div className="page planning-page">
      <h1>Производственный план</h1>
      {scope.kind === 'site' && (
        <Notice>
          {T.plantNote}
          {site !== null && membership && [...siteList(membership, 'catalog_site_ids'), ...purposeSites(membership, 'catalog')].includes(site) && (
            <> <a href={`/products?site=${site}`}>Добавить изделие</a> <a href={`/tech-cards?site=${site}`}>Открыть редактор техкарт</a></>
          )}
        </Notice>
      )}
      {!online && <Notice kind="warning">{T.offline}</Notice>}
      {loadError && <Notice kind="refusal">{loadError}</Notice>}
      {refsError && (
        <Notice kind="warning" actions={<Button onClick={() => void loadLists()}>Повторить чтение справочников</Button>}>
          Не удалось перечитать обязательные справочники: {refsError} Подтверждённые планы остаются доступны. Изменение требует свежих справочников.
        </Notice>
      )}
      {plans && orders === null && !refsError && <p role="status">{T.refsLoading}</p>}
      {partialPlants && <Notice kind="warning">{API_TEXT.partPlants}</Notice>}
      {message && <p role="alert" className="status-line">{message}</p>}
      {(scope.kind === 'organization' ? scope.manageOrders : mayManage(scope, site)) && (
        <CreateOrderButton organization={scope.organization} plant={scope.kind === 'organization' ? null : site}
          initialSite={selected?.site ?? null} initial={{ product: pageQuery.product, card: pageQuery.card }} openAtStart={pageQuery.product !== null}
          onClosed={() => setQuery((q) => { const n = new URLSearchParams(q); n.delete('product'); n.delete('card'); return n; })}
          onCreated={(ids) => {
            setChosen((c) => [...c, ...ids.filter((id) => !c.includes(id))]);
            setMessage(createdText(ids.length, !!selected, mayManage(scope, site)));
            void loadLists();
          }} />
      )}
      {linkError && <Notice kind="refusal">{linkError}</Notice>}
      {selected?.amendment_id && <Notice>{AMEND_TEXT.open}</Notice>}
      {amendSite !== null && (
        <div className="toolbar" aria-label="Согласование изменений общего плана">
          {scope.kind === 'site' && mayManage(scope, amendSite) && (
            <Button disabled={!online} onClick={() => setAmending('request')}>{amendHeld ? 'Продолжить согласование' : 'Запросить изменение общего плана'}</Button>
          )}
          {scope.kind === 'organization' && (
            <select aria-label="Завод согласования" value={amendSite} onChange={(e) => setReviewSite(Number(e.target.value))}>
              {sites.map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
            </select>
          )}
          <Button disabled={!online} onClick={() => setAmending('decision')}>Рассмотреть изменение плана</Button>
          {amendHeld && <span className="caption">Проверьте исход команды согласования.</span>}
        </div>
      )}
      {intent && (
        <Notice kind="warning" actions={<Button onClick={() => void checkIntent()}>Проверить исходные параметры</Button>}>
          {PARAM_TEXT.pending}
          {intent.intent.plan !== selected?.id && intent.intent.plan > 0 && (
            <> <a href={`/planning?site=${intent.intent.site}&plan=${intent.intent.plan}`}>Открыть исходный план для сверки</a></>
          )}
        </Notice>
      )}

      {plans && plans.length === 0 && (
        <div>
          <p>{T.noPlans}</p>
          {mayManage(scope, site) ? <Button variant="primary" onClick={() => setCreating(true)}>Создать первый план</Button> : <p>{T.noPlansReader}</p>}
        </div>
      )}
      {plans && plans.length > 0 && (
        <div className="toolbar">
          <label>
            <span>План</span>
            <select aria-label="План" value={selected?.id ?? ''} disabled={busy}
              onChange={(e) => {
                if (e.target.value === String(selected?.id)) return;
                if (held) { setMessage(HELD_TEXT.switchPlan); return; }
                if (unsavedSelection || editing !== null || creating) { setSwitchTo(e.target.value); return; }
                switchPlan(e.target.value);
              }}>
              {(allPlans ?? plans).map((p) => <option key={p.id} value={p.id}>{p.name}{p.site === null ? ' · Головной контур (не виден заводам)' : ''}</option>)}
            </select>
          </label>
          {mayManage(scope, site) && <Button onClick={() => setCreating(true)}>Новый план</Button>}
        </div>
      )}

      {selected && (
        <section aria-label="Выбранный план" data-calculated-plan={calc?.plan.id === selected.id ? selected.id : undefined}>
          <p data-testid="plan-state">{planState(calc?.plan ?? selected)}</p>
          {calcError && <Notice kind="refusal">{calcError}</Notice>}
          {calc?.plan.warnings.map((w, i) => <p key={i} className={w.blocking ? 'field-error' : 'caption'}>{w.message}</p>)}
          <div className="toolbar">
            {canManage && (
              <>
                <label>
                  <span>Стратегия</span>
                  <select value={mode} onChange={(e) => setMode(e.target.value as Mode)}>
                    <option value="on_time">Точно в срок</option>
                    <option value="min_changeovers">Группировать переналадки</option>
                  </select>
                </label>
                <Button disabled={busy || unchanged} onClick={() => void runChain('save')}>Сохранить состав</Button>
                <Button variant="primary" disabled={busy} onClick={() => void runChain('compute')}>
                  {unchanged ? 'Пересчитать черновик' : `Примерить в план (${chosen.length})`}
                </Button>
                <Button disabled={busy || !calc?.pins.length} onClick={() => setConfirmClear(true)}>Снять все закрепления</Button>
              </>
            )}
            <Button variant="primary" disabled={!publishable} onClick={() => void publish()}>Опубликовать расчёт</Button>
          </div>

          {history.some((r) => r.plan === selected.id) && (
            <ReviewCard records={history.filter((r) => r.plan === selected.id)} current={readBack} onRead={() => void readCurrent()} onAccept={(r) => void review(r)} />
          )}

          <details open>
            <summary>Выбрать заказы</summary>
            <input aria-label="Поиск заказов плана" value={search} onChange={(e) => setSearch(e.target.value)} />
            <ul className="order-list">
              {pickable.map((o) => {
                const ops = operations.filter((op) => op.order === o.id);
                const first = ops.map((op) => op.early_start).sort()[0];
                const last = ops.map((op) => op.early_finish).sort().at(-1);
                return (
                  <li key={o.id} data-order={o.number}>
                    <label>
                      <input type="checkbox" disabled={!canManage} checked={chosen.includes(o.id)}
                        onChange={(e) => setChosen((c) => (e.target.checked ? [...c, o.id] : c.filter((x) => x !== o.id)))} />
                      {o.number} · {o.product_name} · {o.qty} шт.
                    </label>
                    <div className="caption">{orderSourceLabel(o)}</div>
                    <div className="caption">
                      Желаемый срок: {o.due_date ?? 'не задан'} · Расчёт: {first ? fmt(first) : '—'} → {last ? fmt(last) : '—'}
                    </div>
                    <div className="caption">
                      {inCalc.has(o.id) ? 'В текущем расчёте' : 'Не включён в расчёт'} · {orderStatusLabel(o.status)} · {COMMITMENT[o.commitment_status] ?? ''}
                    </div>
                    {scope.kind === 'organization' && scope.manageOrders && o.commitment_status === 'scenario' && o.tech_card === null && (
                      <RouteAssign busy={busy} cards={routeChoices(cards, o)}
                        onAssign={(card) => void commit(o, 'assign-route', { tech_card: card })} />
                    )}
                    {scope.kind === 'organization' && scope.manageOrders && o.commitment_status === 'scenario' && o.tech_card !== null && (
                      <Button disabled={busy} onClick={() => void commit(o, 'confirm-demand')}>Подтвердить потребность</Button>
                    )}
                    {scope.kind === 'organization' && scope.manageOrders && o.commitment_status === 'confirmed' && (
                      <Button disabled={busy} onClick={() => void commit(o, 'release-to-work')}>Выпустить в работу</Button>
                    )}
                    {mayEditParameters(o) && <Button disabled={busy} onClick={() => setEditing(o)}>Изменить срок / приоритет</Button>}
                    {editing?.id === o.id && (
                      <ParametersForm order={o} busy={busy} onSave={(v) => void saveParameters(o, v)} onClose={() => setEditing(null)} />
                    )}
                    <a href={`/orders/${o.id}`}>Открыть заказ</a>
                  </li>
                );
              })}
            </ul>
          </details>

          {calc && scope.kind === 'organization' && <WhatIfPanel plan={selected.id} scope={req} machines={machines} />}
          {pressure && pressure.resources.length > 0 && (
            <details className="card">
              <summary>Загрузка ресурсов</summary>
              <ul>
                {pressure.resources.slice(0, 12).map((r) => (
                  <li key={r.resource}>{r.resource}: {r.load_percent}% · операций: {r.operations} · {r.minutes} мин{r.single_point ? ' · единственный ресурс' : ''}</li>
                ))}
              </ul>
              {recommendationsOf(pressure).length > 0 && (
                <>
                  <h4>Рекомендации</h4>
                  <ul aria-label="Рекомендации по загрузке">
                    {recommendationsOf(pressure).map((r, i) => (
                      <li key={i}>{r.action}<div className="caption">{r.basis}</div><div className="caption">{r.limitation}</div></li>
                    ))}
                  </ul>
                </>
              )}
            </details>
          )}

          {calc && orders && (
            <MaterialsPanel plan={selected.id} scope={req} operations={operations}
              orders={linksOf(calc.plan).flatMap((id) => (orderMap.has(id) ? [orderMap.get(id)!] : []))} />
          )}
          {calc && (
            <ViewsToolbar view={pageQuery.view} onView={(v: View) => setQueryKey('view', v)} plants={sites} counts={operationsPerPlant(placed)}
              site={plantShown} allowAll={scope.kind === 'organization'} onSite={setPlantFilter} execution={execution} onExecution={setExecution} />
          )}
          {calc && filtered.unplaced > 0 && <p className="caption">{VIEW_TEXT.unplaced(filtered.unplaced)}</p>}
          {calc && placed.length > 0 && tableOperations.length === 0 && (
            <Notice actions={<Button onClick={showAll}>{VIEW_TEXT.showAll}</Button>}>{VIEW_TEXT.empty}</Notice>
          )}
          {calc && (
            <OperationsTable view={pageQuery.view} openOperation={pageQuery.operation} day={pageQuery.day} operations={tableOperations} orders={orderMap} machines={machines} timezone={scope.timezone}
              canEdit={canManage && !gateRefusal} busy={busy} onPin={(op, iso) => void pin(op, iso)} onMachine={(op, m) => void machine(op, m)} />
          )}
        </section>
      )}

      {creating && (
        <CreatePlanDialog organizationPlanner={scope.kind === 'organization'} organization={scope.organization} site={site}
          sites={sites} orders={orders ?? []} busy={busy} status={createStatus} createdId={createdId} onCreate={(b) => void create(b)}
          onReread={() => {
            void loadLists();
            if (createdId !== null) {
              setCreating(false);
              setCreateStatus(null);
              setCreatedId(null);
              setQueryKey('plan', String(createdId));
            }
          }}
          onClose={() => { setCreating(false); setCreateStatus(null); setCreatedId(null); }} />
      )}
      {amending && amendSite !== null && (
        <AmendmentDialog mode={amending} ctx={{ actor, organization: scope.organization, site: amendSite }} online={online}
          refs={{
            centres: new Set(centres.filter((c) => c.site === amendSite).map((c) => c.id)),
            machines: new Map(machines.map((m) => [m.id, m.work_center])),
            orders: new Set((orders ?? []).filter((o) => o.site === amendSite).map((o) => o.id)),
          }}
          onOpen={(url) => { setAmending(null); void navigate(url); }} onSettled={scanHeld} onClose={() => setAmending(null)} />
      )}
      {switchTo !== null && (
        <ConfirmDialog title="Сменить план" question={SWITCH_QUESTION} confirmText="Продолжить"
          onConfirm={() => switchPlan(switchTo)} onCancel={() => setSwitchTo(null)} />
      )}
      {confirmClear && (
        <ConfirmDialog title="Снять все закрепления"
          question={`Снять все закрепления (${calc?.pins.length ?? 0}) и заново рассчитать текущий состав? Начало заказов может стать раньше. Факты производства не изменяются. Новая версия не публикуется автоматически.`}
          confirmText="Снять все закрепления" onConfirm={() => void unpinAll()} onCancel={() => setConfirmClear(false)} />
      )}
    </div>
  );
}
