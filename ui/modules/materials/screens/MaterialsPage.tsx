import '../materials.css';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { Notice } from '../../../frame/components/Notice';
import { currentMembership } from '../../../frame/session/profile';
import { useAuth } from '../../../frame/session/SessionProvider';
import * as api from '../api';
import { createHoldCommand, decideHoldCommand, disposeHoldCommand, refreshCommand, type PlantCommand } from '../commands';
import { AvailabilityTable } from '../components/AvailabilityTable';
import { HoldsSection, type HoldActions } from '../components/HoldsSection';
import { MovementJournal } from '../components/MovementJournal';
import { NeedsQueue } from '../components/NeedsQueue';
import { PostingForm } from '../components/PostingForm';
import { RecoveryCard } from '../../../frame/journal';
import { Button } from '../../../frame/components/Button';
import { ONLINE_STOCK_INTENT } from '../../../frame/events';
import { PLANT_TEXT } from '../commands';
import { useFormReport, WorkArea } from '../../../frame/workArea/WorkArea';
import {
  checkPlantCommand, checkStockOperation, plantPending, runPlantCommand, sendStockOperation, stockIntentCardLines, stockIntents, type StockIntentList,
} from '../journal';
import { chosenPlant, materialsPlants, type MaterialsPlant } from '../scope';
import type { MaterialsData, Movement } from '../types';
import { SelectField } from '../components/SelectField';

export const PAGE_TEXT = {
  plantUnavailable: 'Материалы выбранного завода недоступны. Выберите доступный завод.',
  plantReading: 'Читаем материалы выбранного завода…',
  plantFailed: 'Данные завода не подтверждены. Обновите страницу для нового чтения.',
  waitSaving: 'Дождитесь завершения текущего сохранения.',
  stale: 'Ниже ранее прочитанный снимок.',
  confirmed: 'Операция подтверждена.',
  outsideIntent:
    'Есть исходная складская операция вне выбранного контура. Выберите первоначальный завод для её проверки; новая операция заблокирована.',
} as const;

export const RECOVERY_TEXT = {
  title: 'Проверка отправленной операции',
  explain:
    'Ответ пока не подтверждён. Исходные данные сохранены. Повтор отправляет ту же операцию: если она уже проведена, вторично остаток не изменится. Закрытие страницы не отменяет отправленный запрос.',
  action: 'Повторить исходную операцию',
  busy: 'Проверяем…',
  notReread: 'Операция подтверждена, но сведения об остатках не обновились. Обновите данные отдельно; повторно проводить операцию не нужно.',
} as const;

export function plantBanner(plant: MaterialsPlant): string {
  const what = !plant.stock ? 'решения ОТК' : plant.manage ? 'материалы и разрешённые складские действия' : 'чтение материалов';
  return `Выбранный завод · ${what}. Перемещения, импорт и интеграция 1С здесь недоступны.`;
}

type Load = { state: 'loading' } | { state: 'failed'; text: string } | { state: 'ready'; data: MaterialsData; stale?: string };

/** The materials page in its work area (the warehouse step), which guards unsaved and unconfirmed input. */
export function MaterialsPage({ scope }: { scope: 'organization' | 'plant' }) {
  return (
    <WorkArea step={15}>
      <MaterialsContent scope={scope} />
    </WorkArea>
  );
}

function MaterialsContent({ scope }: { scope: 'organization' | 'plant' }) {
  const auth = useAuth();
  const [params, setParams] = useSearchParams();
  const org = auth.orgId ?? auth.me?.memberships[0]?.organization_id ?? null;
  const actor = auth.me?.id ?? 0;
  const membership = currentMembership(auth.me, org);
  const plants = materialsPlants(membership);
  const plant = scope === 'plant' ? chosenPlant(params, plants) : null;
  const context = `${actor}:${org}:${scope}:${plant?.id ?? ''}:${plant?.stock ?? ''}`;

  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [notice, setNotice] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [journal, setJournal] = useState<Movement[] | null>(null);
  const [journalError, setJournalError] = useState<string | null>(null);
  const [intentList, setIntentList] = useState<StockIntentList>(() => (org ? stockIntents(actor, org) : { intents: [], error: null }));
  const [plantBlocked, setPlantBlocked] = useState(false);
  const [checking, setChecking] = useState(false);
  const current = useRef(context);
  current.current = context;
  const saving = useRef(false);

  const reread = useCallback(async (): Promise<boolean> => {
    if (org === null || (scope === 'plant' && plant === null)) return false;
    const started = context;
    try {
      if (scope === 'organization') {
        const data = await api.readOrganisationMaterials(org);
        if (current.current !== started) return false;
        setLoad({ state: 'ready', data });
        // The journal, the longest list by far, is read after the rest so the page is usable meanwhile.
        return await api.readMovementJournal(org).then(
          (movements) => {
            if (current.current === started) {
              setJournal(movements);
              setJournalError(null);
            }
            return true;
          },
          (error: unknown) => {
            if (current.current === started) setJournalError(error instanceof Error ? error.message : String(error));
            return false;
          },
        );
      }
      const data = await api.readPlantMaterials(org, plant!.id, plant!.stock);
      if (current.current !== started) return false;
      setLoad({ state: 'ready', data });
      setJournal(data.movements);
      return true;
    } catch (error) {
      if (current.current !== started) return false;
      const text = api.refusalText(error) ?? (error instanceof Error ? error.message : String(error));
      // A failed refresh keeps what was read before.
      setLoad((prev) => (prev.state === 'ready' ? { ...prev, stale: text } : { state: 'failed', text: scope === 'plant' ? `${text} ${PAGE_TEXT.plantFailed}` : text }));
      return false;
    }
  }, [context]);

  useEffect(() => {
    setLoad({ state: 'loading' });
    setJournal(null);
    setJournalError(null);
    setNotice(null);
    if (org !== null) setIntentList(stockIntents(actor, org));
    void reread();
  }, [reread, actor, org]);

  const plantScope = org !== null && plant !== null ? { actor, organization: org, site: plant.id } : null;
  const plantKey = plantScope ? `${plantScope.organization}:${plantScope.site}` : '';
  // Stored operations are re-read whenever the journal or another tab changes them.
  useEffect(() => {
    if (org === null) return undefined;
    const again = () => {
      setIntentList(stockIntents(actor, org));
      if (plantScope) setPlantBlocked(plantPending(plantScope));
    };
    again();
    window.addEventListener(ONLINE_STOCK_INTENT, again);
    window.addEventListener('storage', again);
    return () => {
      window.removeEventListener(ONLINE_STOCK_INTENT, again);
      window.removeEventListener('storage', again);
    };
  }, [actor, org, plantKey]);

  /** Runs one save at a time across the page's forms. */
  const once = async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    if (saving.current) {
      setNotice({ kind: 'refusal', text: PAGE_TEXT.waitSaving });
      return undefined;
    }
    saving.current = true;
    try {
      return await work();
    } finally {
      saving.current = false;
    }
  };

  const failure = (error: unknown) => setNotice({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });

  // Operations of unknown outcome make leaving the page ask first.
  useFormReport({ dirty: false, uncertain: intentList.intents.length > 0 || plantBlocked });

  const isCurrent = (started: string) => () => current.current === started;

  const plantCommand = async (command: PlantCommand): Promise<boolean> => {
    const outcome = await runPlantCommand(plantScope!, command, isCurrent(context));
    setPlantBlocked(plantPending(plantScope!));
    setNotice({ kind: outcome.state === 'committed' ? 'info' : 'refusal', text: outcome.text });
    if (outcome.state === 'committed') await reread();
    return outcome.state === 'committed';
  };

  const checkPlant = async () => {
    setChecking(true);
    const outcome = await checkPlantCommand(plantScope!, isCurrent(context));
    setChecking(false);
    setPlantBlocked(plantPending(plantScope!));
    setNotice({ kind: outcome.state === 'failed' ? 'refusal' : 'info', text: outcome.text });
    if (outcome.state !== 'failed') await reread();
  };

  const write = (orgWrite: () => Promise<unknown>, command: () => PlantCommand) => async (): Promise<boolean> =>
    (await once(async () => {
      try {
        if (scope === 'plant') return await plantCommand(command());
        await orgWrite();
        setNotice({ kind: 'info', text: 'Операция подтверждена.' });
        await reread();
        return true;
      } catch (error) {
        failure(error);
        return false;
      }
    })) ?? false;

  const holdActions: HoldActions = {
    create: (f) => write(() => api.createHold(org!, f), () => createHoldCommand(org!, f))(),
    decide: (h, decision, reason) => write(() => api.decideHold(org!, h.id, decision, reason), () => decideHoldCommand(h, decision, reason))(),
    dispose: (h, f) => write(() => api.disposeHold(org!, h.id, f), () => disposeHoldCommand(h, f))(),
  };

  const refresh = async () => {
    setRefreshing(true);
    await write(() => api.refreshNeeds(org!), () => refreshCommand(org!))();
    setRefreshing(false);
  };

  const submitPosting = async (body: Record<string, unknown>) =>
    (await once(async () => {
      const outcome = await sendStockOperation({ actor, organization: org! }, 'posting', body, isCurrent(context));
      setIntentList(stockIntents(actor, org!));
      return outcome;
    })) ?? { state: 'refused' as const, text: PAGE_TEXT.waitSaving };

  const checkIntent = async (id: string): Promise<string> => {
    const outcome = await checkStockOperation({ actor, organization: org! }, id, isCurrent(context));
    setIntentList(stockIntents(actor, org!));
    if (outcome.state !== 'confirmed') throw new Error(outcome.text);
    const text = (await reread()) ? PAGE_TEXT.confirmed : RECOVERY_TEXT.notReread;
    // The card goes once nothing is left to check, so the outcome stays on the page.
    setNotice({ kind: text === PAGE_TEXT.confirmed ? 'info' : 'refusal', text });
    return text;
  };

  const title = (
    <header className="page-head">
      <h1>Материалы и обеспечение</h1>
      <p className="caption">Потребность открытых заказов и журнал операций склада</p>
    </header>
  );

  if (org === null) return <div className="page materials-page">{title}</div>;

  const plantSelect = scope === 'plant' && (
    <SelectField label="Завод" className="plant-select" value={plant?.id ?? ''} onChange={(e) => setParams({ site: e.target.value })}>
        {plant === null && <option value="" />}
        {plants.map((p) => <option key={p.id} value={p.id}>Завод №{p.id}</option>)}
      </SelectField>
  );

  if (scope === 'plant' && plant === null) {
    return (
      <div className="page materials-page">
        {title}
        {plantSelect}
        <Notice kind="warning">{PAGE_TEXT.plantUnavailable}</Notice>
      </div>
    );
  }

  const data = load.state === 'ready' ? load.data : null;
  const ws = data?.workspace ?? null;
  const intents = intentList.intents;
  const blocked = intents.length > 0 || intentList.error !== null;
  const canRefresh = scope === 'organization' ? Boolean(ws?.can_manage_warehouse) : Boolean(plant?.manage && ws?.can_manage_warehouse);
  const canCreateHold = scope === 'organization' ? Boolean(ws?.can_manage_warehouse) : Boolean(plant?.stock);

  return (
    <div className="page materials-page">
      {title}
      {plantSelect}
      {plant && <Notice>{plantBanner(plant)}</Notice>}
      {scope === 'organization' && intentList.error && <Notice kind="refusal">{intentList.error}</Notice>}
      {scope === 'organization' && intents.length > 0 && (
        <RecoveryCard
          title={RECOVERY_TEXT.title}
          text={RECOVERY_TEXT.explain}
          items={intents.map((i) => ({ id: i.id, lines: stockIntentCardLines(i) }))}
          onCheck={checkIntent}
          actionText={RECOVERY_TEXT.action}
          busyText={RECOVERY_TEXT.busy}
        />
      )}
      {scope === 'plant' && intents.length > 0 && <Notice kind="warning">{PAGE_TEXT.outsideIntent}</Notice>}
      {scope === 'plant' && plantBlocked && (
        <Notice kind="warning" actions={<Button busy={checking} onClick={() => void checkPlant()}>{PLANT_TEXT.check}</Button>}>
          {PLANT_TEXT.pending}
        </Notice>
      )}
      {load.state === 'loading' && <p className="muted">{scope === 'plant' ? PAGE_TEXT.plantReading : 'Загрузка…'}</p>}
      {load.state === 'failed' && <Notice kind="refusal">{load.text}</Notice>}
      {load.state === 'ready' && load.stale && <Notice kind="warning">{load.stale} {PAGE_TEXT.stale}</Notice>}
      {notice && <Notice kind={notice.kind}>{notice.text}</Notice>}
      {data && !data.qualityOnly && data.availability && <AvailabilityTable availability={data.availability} />}
      {data && !data.qualityOnly && <NeedsQueue needs={data.needs} canRefresh={canRefresh} refreshing={refreshing} onRefresh={() => void refresh()} timezone={typeof membership?.timezone === 'string' ? membership.timezone : undefined} />}
      {data && (
        <HoldsSection holds={data.holds} warehouses={data.warehouses} items={data.items} bins={data.bins} canCreate={canCreateHold} actions={holdActions} />
      )}
      {data && scope === 'organization' && (
        <PostingForm
          organization={org}
          warehouses={data.warehouses}
          items={data.items}
          bins={data.bins}
          suppliers={data.suppliers}
          orders={data.orders}
          enabled={Boolean(ws?.can_post) && !blocked}
          submit={submitPosting}
          reread={reread}
        />
      )}
      {data && !data.qualityOnly && journalError && <Notice kind="refusal">{journalError}{journal && ` ${PAGE_TEXT.stale}`}</Notice>}
      {data && !data.qualityOnly && (journal === null ? !journalError && <p className="muted">Загрузка журнала движений…</p> : <MovementJournal movements={journal} />)}
    </div>
  );
}
