import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { Notice } from '../../../frame/components/Notice';
import { useFormReport, useWorkAreaSummary } from '../../../frame/workArea/WorkArea';
import { readOperation, readTaskList, type Operation, type OperationDetail, type TaskList } from '../api';
import { readCachedList, writeCachedList } from '../cache';
import { DayPlan } from '../components/DayPlan';
import { DeviceCommands } from '../components/DeviceCommands';
import { IntervalFilterBox } from '../components/IntervalFilterBox';
import { OperationCard } from '../components/OperationCard';
import { OperationList } from '../components/OperationList';
import { OperationRow } from '../components/OperationRow';
import { AdditionalTasksTab, ManualWorksTab, RoutineMeters } from '../extras';
import { CardInputContext, type CardInputReport } from '../extras/cardInput';
import { applyFilter, type IntervalFilter } from '../filter';
import { useOnline, useQueueActions } from '../hooks';
import { sendWorkerAction } from '../send';
import { BOARD_TEXT, FRAME_TEXT, SHIFT_TEXT } from '../texts';
import { validZone } from '../zone';

type Tab = 'list' | 'plan' | 'additional' | 'manual';
const TABS: [Tab, string][] = [['list', BOARD_TEXT.listTab], ['plan', BOARD_TEXT.planTab], ['additional', BOARD_TEXT.additionalTab], ['manual', BOARD_TEXT.manualTab]];

interface Props {
  organization: number;
  user: number;
  zone: unknown;
  /** The operation the link names, or null. */
  linkedTask: number | null;
  onOpenTask(id: number): void;
  onCloseTask(): void;
  onPending(pending: boolean): void;
}

type CardState = { state: 'none' } | { state: 'loading' } | { state: 'ready'; op: Operation & Partial<OperationDetail> } | { state: 'error'; text: string };

export function OperationsBoard({ organization, user, zone, linkedTask, onOpenTask, onCloseTask, onPending }: Props) {
  const online = useOnline();
  const actions = useQueueActions(user, organization);
  const [list, setList] = useState<TaskList | null>(null);
  const [cachedAt, setCachedAt] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [tab, setTab] = useState<Tab>('list');
  const [filter, setFilter] = useState<IntervalFilter | null>(null);
  const [localCard, setLocalCard] = useState<Operation | null>(null);
  const [card, setCard] = useState<CardState>({ state: 'none' });
  const [dirty, setDirty] = useState(false);
  const [refusal, setRefusal] = useState('');
  const [startNotes, setStartNotes] = useState<Record<number, string>>({});
  const round = useRef(0);
  const cardRound = useRef(0);

  useFormReport({ dirty, pending: false });
  // The card's sections (self-checks, the machine) hold the card and the operation like its forms;
  // a write still on its way anywhere on the board does too. Any input of the workspace (a meter
  // value typed in the header included) holds the workspace and a new link.
  const cardInputs = useRef(new Set<string>());
  const [cardHolding, setCardHolding] = useState(false);
  const reportCardInput = useCallback<CardInputReport>((id, holds) => {
    if (holds) cardInputs.current.add(id);
    else cardInputs.current.delete(id);
    setCardHolding(cardInputs.current.size > 0);
  }, []);
  const area = useWorkAreaSummary();
  const holding = dirty || cardHolding || area.pending;
  const pending = holding || area.active;
  useEffect(() => onPending(pending), [pending, onPending]);

  const readCard = useCallback(async (id: number) => {
    const mine = ++cardRound.current;
    try {
      const op = await readOperation(organization, id);
      if (mine === cardRound.current) setCard({ state: 'ready', op });
    } catch (e) {
      if (mine !== cardRound.current) return;
      setCard({ state: 'error', text: e instanceof Error && e.message === BOARD_TEXT.mismatch ? BOARD_TEXT.mismatch : FRAME_TEXT.notOpened });
    }
  }, [organization]);

  const load = useCallback(async () => {
    const mine = ++round.current;
    try {
      const answer = await readTaskList(organization);
      if (mine !== round.current) return;
      setList(answer);
      setCachedAt(null);
      setError('');
      writeCachedList(user, organization, answer.items, answer.profile_present);
    } catch (e) {
      if (mine !== round.current) return;
      const status = e instanceof ApiError ? e.status : null;
      const cached = status === 403 || status === 404 ? null : readCachedList(user, organization);
      if (cached) {
        setList({ items: cached.items, shift_state: '', profile_present: cached.profile_present });
        setCachedAt(cached.saved_at);
        setError('');
      } else {
        setList(null);
        setCachedAt(null);
        setError(e instanceof Error && e.message ? e.message : BOARD_TEXT.badList);
      }
    }
  }, [organization, user]);

  const refresh = useCallback(async () => {
    await load();
    if (linkedTask !== null && navigator.onLine !== false) await readCard(linkedTask);
  }, [load, readCard, linkedTask]);

  // The frame sends what waits on the device on entry and when the connection returns; the list,
  // and after it the open card, follow every action the queue confirms, here or in another tab.
  const syncedIds = actions.filter((a) => a.status === 'synced').map((a) => a.client_id).join(',');
  useEffect(() => {
    void load();
  }, [load]);
  const seenSynced = useRef(syncedIds);
  useEffect(() => {
    if (seenSynced.current === syncedIds) return;
    seenSynced.current = syncedIds;
    void refresh();
  }, [syncedIds, refresh]);
  useEffect(() => {
    const again = () => void refresh();
    window.addEventListener('online', again);
    return () => window.removeEventListener('online', again);
  }, [refresh]);
  useEffect(() => {
    if (linkedTask === null) {
      setCard({ state: 'none' });
      return;
    }
    setLocalCard(null);
    if (navigator.onLine === false) setCard({ state: 'error', text: BOARD_TEXT.linkNeedsNetwork });
    else {
      setCard({ state: 'loading' });
      void readCard(linkedTask);
    }
  }, [linkedTask, readCard]);

  const open = (op: Operation) => {
    if (holding) {
      setRefusal(BOARD_TEXT.switchRefused);
      return;
    }
    setRefusal('');
    if (online) onOpenTask(op.id);
    else setLocalCard(op);
  };
  const close = () => {
    if (holding && !window.confirm(BOARD_TEXT.closeConfirm)) return;
    setDirty(false);
    setLocalCard(null);
    if (linkedTask !== null) onCloseTask();
  };
  const offlineStart = async (op: Operation) => {
    const outcome = await sendWorkerAction(user, organization, { action_type: 'step_start', payload: { step_id: op.id } });
    setStartNotes((n) => ({ ...n, [op.id]: outcome.text }));
  };

  const unsynced = actions.filter((a) => a.status !== 'synced').length;
  const startWaits = (op: Operation) =>
    actions.some((a) => a.status !== 'synced' && a.payload.step_id === op.id && (a.action_type === 'step_start' || a.action_type === 'operation_work_event'));
  const shownCard = card.state === 'ready' ? card.op : linkedTask === null ? localCard : null;
  const items = list ? applyFilter(list.items, filter, validZone(zone) ? zone : 'UTC') : [];
  const zoneText = validZone(zone) ? zone : null;

  return (
    <section className="worker-board" aria-label={BOARD_TEXT.title}>
      <header className="worker-board-head">
        <div className="caption">{BOARD_TEXT.kicker}</div>
        <h2>{BOARD_TEXT.title}</h2>
        <p role="status" className="worker-connection">
          {online ? BOARD_TEXT.online : BOARD_TEXT.offline}
          {unsynced > 0 ? `${BOARD_TEXT.toSend}${unsynced}` : ''}
        </p>
        <Button onClick={() => void refresh()}>{BOARD_TEXT.refresh}</Button>
      </header>
      <RoutineMeters actor={user} organizationId={organization} online={online} />
      {cachedAt && (
        <Notice kind="warning">{`${BOARD_TEXT.cachedPrefix}${new Date(cachedAt).toLocaleString('ru-RU')}${BOARD_TEXT.cachedSuffix}`}</Notice>
      )}
      {refusal && <Notice kind="refusal">{refusal}</Notice>}
      <div className="worker-tabs" role="tablist">
        {TABS.map(([key, title]) => (
          <button key={key} type="button" role="tab" aria-selected={tab === key} disabled={holding && tab !== key} onClick={() => setTab(key)}>
            {title}
          </button>
        ))}
      </div>

      {linkedTask !== null && card.state === 'loading' && <p className="muted" role="status">…</p>}
      {linkedTask !== null && card.state === 'error' && (
        <Notice kind="refusal" actions={<Button onClick={onCloseTask}>{FRAME_TEXT.backToWorkspace}</Button>}>{card.text}</Notice>
      )}
      {shownCard && (
        <CardInputContext.Provider value={reportCardInput}>
          <OperationCard op={shownCard} organization={organization} user={user} online={online} onDirty={setDirty}
            onApplied={() => void refresh()} onClose={close} />
        </CardInputContext.Provider>
      )}

      {!shownCard && tab === 'list' && (
        <>
          {error && <Notice kind="refusal">{error}</Notice>}
          {list && !list.profile_present && (
            <Notice kind="info"><strong>{BOARD_TEXT.noProfile}</strong><br />{BOARD_TEXT.noProfileDetail}</Notice>
          )}
          {list && list.profile_present && list.items.length === 0 && (
            <Notice kind="info">
              <strong>{SHIFT_TEXT[list.shift_state]?.title ?? BOARD_TEXT.noOperations}</strong>
              <br />
              {SHIFT_TEXT[list.shift_state]?.detail ?? BOARD_TEXT.noOperationsDetail}
            </Notice>
          )}
          {list && list.items.length > 0 && SHIFT_TEXT[list.shift_state] && (
            <p className="muted">{`${SHIFT_TEXT[list.shift_state]!.title}. ${SHIFT_TEXT[list.shift_state]!.detail}`}</p>
          )}
          {list && list.items.length > 0 && <IntervalFilterBox items={list.items} zone={zone} filter={filter} onChange={setFilter} />}
          <OperationList items={items} render={(op) => (
            <>
              <OperationRow op={op} zone={zoneText} onOpen={() => open(op)} />
              {!online && op.status === 'queue' && !startWaits(op) && (
                <div className="worker-offline-start">
                  <Button onClick={() => void offlineStart(op)}>{BOARD_TEXT.offlineStart}</Button>
                  <p className="caption">{BOARD_TEXT.offlineStartNote}</p>
                </div>
              )}
              {startNotes[op.id] && <p role="status">{startNotes[op.id]}</p>}
            </>
          )} />
        </>
      )}
      {!shownCard && tab === 'plan' && list && (
        <DayPlan items={list.items} zone={zoneText} user={user} organization={organization} actions={actions} onApplied={() => void refresh()} />
      )}
      {!shownCard && tab === 'additional' && <AdditionalTasksTab organizationId={organization} linkedTask={null} />}
      {!shownCard && tab === 'manual' && <ManualWorksTab />}

      <DeviceCommands user={user} organization={organization} actions={actions} online={online} onSynced={() => void refresh()} />
    </section>
  );
}
