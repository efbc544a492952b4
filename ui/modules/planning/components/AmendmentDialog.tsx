import { useEffect, useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Dialog } from '../../../frame/components/Dialog';
import { Notice } from '../../../frame/components/Notice';
import {
  AMEND_TEXT, STATE_LABEL, checkHeld, contentSummary, dispatch, normaliseContent, pickChange, readChanges, readSlice, readSlices, readWorkflow,
  type Change, type Content, type PlantRefs, type Purpose, type SliceItem, type SliceList,
} from '../amendments';

interface Props {
  mode: 'request' | 'decision';
  ctx: { actor: number; organization: number; site: number };
  refs: PlantRefs;
  online: boolean;
  onOpen: (url: string) => void;
  /** After each command or check, so the page rescans held commands. */
  onSettled: () => void;
  onClose: () => void;
}

const fmt = (iso: string | null) => (iso ? new Date(iso).toLocaleString('ru-RU') : 'не назначено');

function ContentTable({ title, content }: { title: string; content: Content }) {
  return (
    <section aria-label={title}>
      <h4>{title}</h4>
      <p className="caption">{contentSummary(content)}</p>
      <table className="data-table">
        <thead><tr><th>Работа</th><th>Начало</th><th>Окончание</th></tr></thead>
        <tbody>
          {content.operations.map((o) => <tr key={`o${o.id}`}><td>{o.name}</td><td>{fmt(o.start)}</td><td>{fmt(o.end)}</td></tr>)}
          {content.manual_works.map((w) => <tr key={`w${w.id}`}><td>{w.title} · разовая работа</td><td>{fmt(w.start)}</td><td>{fmt(w.end)}</td></tr>)}
        </tbody>
      </table>
    </section>
  );
}

/** The chooser of a general plan's slice and the change dialog of the selected plant. */
export function AmendmentDialog({ mode, ctx, refs, online, onOpen, onSettled, onClose }: Props) {
  const [slices, setSlices] = useState<SliceList | null>(null);
  const [item, setItem] = useState<SliceItem | null>(null);
  const [change, setChange] = useState<Change | null>(null);
  const [before, setBefore] = useState<Content | null>(null);
  const [proposal, setProposal] = useState<Content | null>(null);
  const [reason, setReason] = useState('');
  const [checked, setChecked] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [tick, setTick] = useState(0);

  let held: ReturnType<typeof readWorkflow> = null;
  let storeError: string | null = null;
  try {
    held = readWorkflow(ctx.actor, ctx.organization, ctx.site);
  } catch {
    storeError = AMEND_TEXT.chooserBlocked;
  }
  void tick;

  useEffect(() => {
    readSlices(ctx).then(setSlices, (e) => setMessage(e instanceof Error ? e.message : String(e)));
  }, [ctx.actor, ctx.organization, ctx.site]); // eslint-disable-line react-hooks/exhaustive-deps

  const open = async (chosen: SliceItem) => {
    setItem(chosen);
    try {
      const [slice, changes] = await Promise.all([readSlice(ctx, chosen), readChanges(ctx)]);
      const c = pickChange(Array.isArray(changes) ? changes : [], chosen.parent_plan_id, ctx.actor, mode);
      setChange(c);
      setBefore(normaliseContent(c ? c.before : slice, refs));
      setProposal(c && c.proposal ? normaliseContent(c.proposal, refs) : null);
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    }
  };

  const heldParent = held?.record.parent_plan_id ?? null;
  const items = slices ? slices.items.filter((i) => heldParent === null || i.parent_plan_id === heldParent) : [];

  const run = async (work: () => Promise<Change | null>, done: string) => {
    setBusy(true);
    setMessage(null);
    try {
      const c = await work();
      setMessage(done);
      setReason('');
      setChecked(false);
      if (c && item) await open(item);
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
      setTick((n) => n + 1);
      onSettled();
    }
  };

  const send = (purpose: Purpose, target: number, fields: Record<string, unknown>, done: string) =>
    run(() => dispatch(ctx, purpose, item!.parent_plan_id, target, fields), done);

  const state = change ? change.state : 'new';
  const own = change?.actor_id === ctx.actor;
  const trimmed = reason.trim();
  const ready = checked && online && !busy && !held && !storeError;

  return (
    <Dialog title={item ? (mode === 'request' ? 'Изменение части общего плана' : 'Решение по изменению плана')
      : (mode === 'request' ? 'Запросить изменение общего плана' : 'Выбрать предложение общего плана')} onClose={onClose} pending={busy}
      footer={<Button variant="ghost" disabled={busy} onClick={onClose}>Закрыть</Button>}>
      {storeError && <Notice kind="refusal">{storeError}</Notice>}
      {message && <p role="alert" className="status-line">{message}</p>}
      {held && (
        <Notice kind="warning" actions={<Button disabled={busy} onClick={() => void run(() => checkHeld(ctx), 'Исходная команда подтверждена сервером.')}>Проверить исходную команду</Button>}>
          {AMEND_TEXT.held}
        </Notice>
      )}
      {!item && slices && (
        <>
          {slices.items.length === 0 && <p>{AMEND_TEXT.noSlices}</p>}
          {heldParent !== null && items.length === 0 && <p>{AMEND_TEXT.heldPlanMissing}</p>}
          <ul>
            {items.map((i) => (
              <li key={i.parent_plan_id}><Button onClick={() => { setMessage(null); void open(i); }}>{i.name} · редакция {i.base_revision_id}</Button></li>
            ))}
          </ul>
          {slices.has_more && <p className="caption">{AMEND_TEXT.hasMore}</p>}
        </>
      )}
      {item && before && (
        <div className="amendment">
          <p className="caption">{AMEND_TEXT.note}</p>
          <h3>{item.name}</h3>
          <p>Исходная редакция: {change?.base_revision_id ?? item.base_revision_id}. Статус: {STATE_LABEL[state] ?? state}.</p>
          <ContentTable title="До изменения" content={before} />
          {proposal ? <ContentTable title="Предложение выбранного завода" content={proposal} /> : <p>{AMEND_TEXT.noProposal}</p>}
          {change?.reason && <p>Причина запроса: {change.reason}</p>}
          {mode === 'decision' && own && <p>{AMEND_TEXT.author}</p>}
          <label>
            <span>{mode === 'request' ? 'Причина изменения' : 'Причина решения'}</span>
            <textarea maxLength={4000} value={reason} onChange={(e) => setReason(e.target.value)} />
          </label>
          <label>
            <input type="checkbox" checked={checked} onChange={(e) => setChecked(e.target.checked)} /> {AMEND_TEXT.check}
          </label>
          <div className="toolbar">
            {mode === 'request' && state === 'new' && (
              <Button variant="primary" disabled={!ready} onClick={() => void send('amendment.create', item.parent_plan_id,
                { parent_plan_id: item.parent_plan_id, site_id: ctx.site, expected_revision_id: item.base_revision_id },
                'Рабочая редакция создана и подтверждена. Откройте её в редакторе плана.')}>Создать рабочую редакцию завода</Button>
            )}
            {mode === 'request' && change && state === 'editing' && own && change.can_submit && (
              <Button variant="primary" disabled={!ready || !trimmed} onClick={() => void send('amendment.submit', change.id,
                { expected_fingerprint: change.draft_fingerprint, reason: trimmed }, 'Редакция передана на согласование и подтверждена.')}>Передать на согласование</Button>
            )}
            {mode === 'decision' && change && state === 'submitted' && change.can_decide && !own && (['approve', 'reject'] as const).map((action) => (
              <Button key={action} variant={action === 'approve' ? 'primary' : undefined} disabled={!ready || !trimmed}
                onClick={() => void send(`amendment.${action}`, change.id, { action, expected_fingerprint: change.draft_fingerprint, reason: trimmed },
                  action === 'approve' ? 'Изменение одобрено. Решение подтверждено сервером.' : 'Изменение отклонено. Решение подтверждено сервером.')}>
                {action === 'approve' ? 'Одобрить изменение' : 'Отклонить изменение'}
              </Button>
            ))}
            {mode === 'decision' && change && state === 'approved' && change.can_publish && !own && change.receipt?.calculated_revision_id != null && (
              <Button variant="primary" disabled={!ready} onClick={() => void send('amendment.publish', change.id,
                { expected_revision_id: change.receipt!.calculated_revision_id }, 'Согласованная редакция опубликована. Публикация подтверждена сервером.')}>
                Опубликовать согласованную редакцию
              </Button>
            )}
            {change && state === 'editing' && own && (
              <Button onClick={() => onOpen(`/planning?plan=${change.draft_plan_id}&amendment=${change.id}&site=${change.site_id}`)}>
                Открыть рабочую редакцию в редакторе плана
              </Button>
            )}
          </div>
        </div>
      )}
    </Dialog>
  );
}
