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
import { RecoveryCard } from '../components/RecoveryCard';
import { retryStockOperation, runPlantCommand, startStockOperation, stockIntents } from '../journalSeam';
import { chosenPlant, materialsPlants, type MaterialsPlant } from '../scope';
import type { MaterialsData, Movement } from '../types';
import { SelectField } from '../components/SelectField';

export const PAGE_TEXT = {
  plantUnavailable: 'Материалы выбранного завода недоступны. Выберите доступный завод.',
  plantReading: 'Читаем материалы выбранного завода…',
  plantFailed: 'Данные завода не подтверждены. Обновите страницу для нового чтения.',
  waitSaving: 'Дождитесь завершения текущего сохранения.',
  stale: 'Ниже ранее прочитанный снимок.',
} as const;

export function plantBanner(plant: MaterialsPlant): string {
  const what = !plant.stock ? 'решения ОТК' : plant.manage ? 'материалы и разрешённые складские действия' : 'чтение материалов';
  return `Выбранный завод · ${what}. Перемещения, импорт и интеграция 1С здесь недоступны.`;
}

type Load = { state: 'loading' } | { state: 'failed'; text: string } | { state: 'ready'; data: MaterialsData; stale?: string };

export function MaterialsPage({ scope }: { scope: 'organization' | 'plant' }) {
  const auth = useAuth();
  const [params, setParams] = useSearchParams();
  const org = auth.orgId ?? auth.me?.memberships[0]?.organization_id ?? null;
  const actor = auth.me?.id ?? 0;
  const plants = materialsPlants(currentMembership(auth.me, org));
  const plant = scope === 'plant' ? chosenPlant(params, plants) : null;
  const context = `${actor}:${org}:${scope}:${plant?.id ?? ''}:${plant?.stock ?? ''}`;

  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [notice, setNotice] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [journal, setJournal] = useState<Movement[] | null>(null);
  const [journalError, setJournalError] = useState<string | null>(null);
  const [intents, setIntents] = useState(() => (org ? stockIntents(actor, org) : []));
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
      setLoad((prev) => (prev.state === 'ready' ? { ...prev, stale: text } : { state: 'failed', text: scope === 'plant' ? PAGE_TEXT.plantFailed : text }));
      return false;
    }
  }, [context]);

  useEffect(() => {
    setLoad({ state: 'loading' });
    setJournal(null);
    setJournalError(null);
    setNotice(null);
    if (org !== null) setIntents(stockIntents(actor, org));
    void reread();
  }, [reread, actor, org]);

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

  const plantCommand = async (command: PlantCommand): Promise<boolean> => {
    const outcome = await runPlantCommand(org!, plant!.id, command);
    if (outcome.state === 'rejected') setNotice({ kind: 'refusal', text: 'Команда не изменила данные. Исправьте поля и отправьте новую операцию.' });
    else if (outcome.state === 'pending') setNotice({ kind: 'refusal', text: outcome.text });
    else setNotice({ kind: 'info', text: 'Операция подтверждена.' });
    await reread();
    return outcome.state === 'committed';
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
      const outcome = await startStockOperation(actor, org!, 'posting', body);
      setIntents(stockIntents(actor, org!));
      return outcome;
    })) ?? { state: 'refused' as const, text: PAGE_TEXT.waitSaving };

  const retry = async (id: string) => {
    const outcome = await retryStockOperation(actor, org!, id);
    setIntents(stockIntents(actor, org!));
    return outcome;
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
  const blocked = intents.length > 0;
  const canRefresh = scope === 'organization' ? Boolean(ws?.can_manage_warehouse) : Boolean(plant?.manage && ws?.can_manage_warehouse);
  const canCreateHold = scope === 'organization' ? Boolean(ws?.can_manage_warehouse) : Boolean(plant?.stock);

  return (
    <div className="page materials-page">
      {title}
      {plantSelect}
      {plant && <Notice>{plantBanner(plant)}</Notice>}
      {scope === 'organization' && <RecoveryCard intents={intents} retry={retry} reread={reread} />}
      {load.state === 'loading' && <p className="muted">{scope === 'plant' ? PAGE_TEXT.plantReading : 'Загрузка…'}</p>}
      {load.state === 'failed' && <Notice kind="refusal">{load.text}</Notice>}
      {load.state === 'ready' && load.stale && <Notice kind="warning">{load.stale} {PAGE_TEXT.stale}</Notice>}
      {notice && <Notice kind={notice.kind}>{notice.text}</Notice>}
      {data && !data.qualityOnly && data.availability && <AvailabilityTable availability={data.availability} />}
      {data && !data.qualityOnly && <NeedsQueue needs={data.needs} canRefresh={canRefresh} refreshing={refreshing} onRefresh={() => void refresh()} />}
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
