import { useCallback, useEffect, useRef, useState } from 'react';
import { ORDER_COMMAND_CHANGE, on } from '../../../frame/events';
import { RecoveryCard } from '../../../frame/journal';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readOrder, type Order } from '../api';
import { postCommand, readLinks, readLots, readTransfers, type Lot, type RouteLink, type Transfer } from './api';
import { listCommands, repeatCommand, startCommand, type Listed, type Mode, type Settled, type TransferBody } from './records';
import { recoveryLines, settledText, time } from './lines';
import { COMMAND_TEXT, LOT_STATUS, LOT_TEXT, TRANSFER_STATUS } from './texts';

const QTY = /^\d{1,12}(\.\d{1,3})?$/;
const MOVABLE = ['wip', 'good', 'rework'];

interface Details {
  loading: boolean;
  lots: Lot[] | null;
  links: RouteLink[] | null;
  transfers: Transfer[] | null;
  failed: string | null;
}

const message = (e: unknown) => (e instanceof Error && e.message ? e.message : String(e));
interface Props {
  order: Order;
  organization: number;
  site: number | null;
  manager: boolean;
  onOrder(order: Order): void;
  /** Told the order's lots after every read (null when the read failed). */
  onLots?(lots: Lot[] | null): void;
}

/** Lots of the order on their way between work centres, pull authorisation and the stored lot commands. */
export function OrderLots({ order, organization, site, manager, onOrder, onLots }: Props) {
  const { me } = useAuth();
  const actor = me?.id ?? null;
  const [details, setDetails] = useState<Details>({ loading: true, lots: null, links: null, transfers: null, failed: null });
  const [records, setRecords] = useState<{ list: Listed[]; error: string | null }>({ list: [], error: null });
  const [lot, setLot] = useState('');
  const [link, setLink] = useState('');
  const [qty, setQty] = useState('');
  const [notes, setNotes] = useState('');
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const inFlight = useRef(false);
  useFormReport({ dirty: lot !== '' || link !== '' || qty !== '' || notes !== '', pending: busy });

  const readDetails = useCallback(async (): Promise<boolean> => {
    setDetails((d) => ({ ...d, loading: true }));
    const [lots, links, transfers] = await Promise.allSettled([
      readLots(organization, site, order.id), readLinks(organization, site), readTransfers(organization, site, order.id, null),
    ]);
    const parts: string[] = [];
    if (lots.status === 'rejected') parts.push(`партии: ${message(lots.reason)}`);
    if (links.status === 'rejected') parts.push(`маршруты: ${message(links.reason)}`);
    if (transfers.status === 'rejected') parts.push(`перемещения: ${message(transfers.reason)}`);
    const lotIds = lots.status === 'fulfilled' ? new Set(lots.value.map((l) => l.id)) : null;
    onLots?.(lots.status === 'fulfilled' ? lots.value : null);
    setDetails({
      loading: false,
      lots: lots.status === 'fulfilled' ? lots.value : null,
      links: links.status === 'fulfilled' ? links.value : null,
      transfers: transfers.status === 'fulfilled' && lotIds ? transfers.value.filter((t) => lotIds.has(t.lot)) : null,
      failed: parts.length ? `Не удалось загрузить дополнительные данные (${parts.join('; ')}).` : null,
    });
    return parts.length === 0 && lotIds !== null;
  }, [organization, site, order.id, onLots]);

  useEffect(() => {
    void readDetails();
  }, [readDetails]);

  const readRecords = useCallback(() => {
    if (actor === null) return;
    try {
      setRecords({ list: listCommands(actor, organization), error: null });
    } catch (e) {
      setRecords({ list: [], error: message(e) });
    }
  }, [actor, organization]);

  useEffect(() => {
    readRecords();
    const off = on(ORDER_COMMAND_CHANGE, readRecords);
    window.addEventListener('storage', readRecords);
    return () => {
      off();
      window.removeEventListener('storage', readRecords);
    };
  }, [readRecords]);

  /** The confirmation text followed by what became of the fresh read of the order and its details. */
  const refreshAfter = async (settled: Settled, show: (text: string) => void): Promise<string> => {
    const head = settledText(settled);
    show(head + COMMAND_TEXT.refreshing);
    try {
      onOrder(await readOrder(organization, order.id, site));
    } catch {
      return head + COMMAND_TEXT.refreshFailed;
    }
    return head + ((await readDetails()) ? COMMAND_TEXT.refreshed : COMMAND_TEXT.refreshPartial);
  };

  const run = async (mode: Mode, target: number, body: (key: string) => TransferBody | { idempotency_key: string }) => {
    if (inFlight.current || actor === null) return;
    inFlight.current = true;
    setBusy(true);
    setOutcome(null);
    try {
      const settled = await startCommand({ actor, organization }, order.id, mode, target, body, (r) => postCommand(organization, site, r));
      if (mode === 'transfer') {
        setLot('');
        setLink('');
        setQty('');
        setNotes('');
      }
      const text = await refreshAfter(settled, (t) => setOutcome({ ok: true, text: t }));
      setOutcome({ ok: true, text });
    } catch (e) {
      setOutcome({ ok: false, text: message(e) });
    } finally {
      inFlight.current = false;
      setBusy(false);
      readRecords();
    }
  };

  const movable = (details.lots ?? []).filter((l) => MOVABLE.includes(l.status));
  const codeOf = (id: number) => details.lots?.find((l) => l.id === id)?.code ?? `№${id}`;

  const sendTransfer = () => {
    const chosenLot = movable.find((l) => String(l.id) === lot);
    const chosenLink = details.links?.find((l) => String(l.id) === link);
    if (!chosenLot || !chosenLink || details.loading || details.failed !== null) {
      setOutcome({ ok: false, text: COMMAND_TEXT.notRead });
      return;
    }
    if (!QTY.test(qty) || !/[1-9]/.test(qty)) {
      setOutcome({ ok: false, text: LOT_TEXT.badQty });
      return;
    }
    if (notes.length > 4000) {
      setOutcome({ ok: false, text: LOT_TEXT.notesTooLong });
      return;
    }
    void run('transfer', chosenLot.id, (key) => ({ idempotency_key: key, lot: chosenLot.id, route_link: chosenLink.id, qty, notes }));
  };

  const sendPull = (step: Order['steps'][number]) => {
    if (step.status !== 'in_progress') {
      setOutcome({ ok: false, text: COMMAND_TEXT.notRead });
      return;
    }
    void run('pull', step.id, (key) => ({ idempotency_key: key }));
  };

  const chooseLot = (value: string) => {
    if (value === lot) return;
    if ((link !== '' || qty !== '' || notes !== '') && !window.confirm(LOT_TEXT.changeLot)) return;
    setLot(value);
    setLink('');
    setQty('');
    setNotes('');
  };

  const unknown = records.list.filter((l) => l.record.state === 'unknown');
  const blocked = records.error !== null || busy;
  const running = order.steps.filter((s) => s.status === 'in_progress');

  return (
    <section className="card orders-lots" aria-label={LOT_TEXT.section}>
      <h2>{LOT_TEXT.section}</h2>
      {details.loading && <p className="muted">{LOT_TEXT.reading}</p>}
      {details.failed && (
        <p className="error" role="alert">
          {details.failed} <button type="button" onClick={() => void readDetails()}>{LOT_TEXT.retryDetails}</button>
        </p>
      )}
      {records.error && <p className="error" role="alert">{records.error}</p>}
      {unknown.length > 0 && actor !== null && (
        <RecoveryCard
          title={COMMAND_TEXT.recoveryTitle}
          text={COMMAND_TEXT.recoveryText}
          items={unknown.map((l) => ({ id: l.record.id, lines: recoveryLines(l.record) }))}
          actionText={COMMAND_TEXT.repeat}
          busyText={COMMAND_TEXT.repeating}
          onCheck={async (id) => {
            const seen = unknown.find((l) => l.record.id === id);
            if (!seen) throw new Error(COMMAND_TEXT.changed);
            try {
              const settled = await repeatCommand({ actor, organization }, seen, (r) => postCommand(organization, site, r));
              const text = await refreshAfter(settled, () => undefined);
              // Also shown outside the card, which goes away with its last command.
              setOutcome({ ok: true, text });
              return text;
            } finally {
              readRecords();
            }
          }}
        />
      )}

      <h3>{LOT_TEXT.transfers}</h3>
      <p className="muted">{LOT_TEXT.transferLead}</p>
      <div className="orders-lot-form">
        <label>
          {LOT_TEXT.lot}
          <select value={lot} onChange={(e) => chooseLot(e.target.value)}>
            <option value="">—</option>
            {movable.map((l) => (
              <option key={l.id} value={l.id}>
                {`${l.code} · ${l.qty} · ${LOT_STATUS[l.status] ?? l.status}${l.parents.length ? ` · из ${l.parents.map(codeOf).join(', ')}` : ''}`}
              </option>
            ))}
          </select>
        </label>
        <label>
          {LOT_TEXT.link}
          <select value={link} onChange={(e) => setLink(e.target.value)}>
            <option value="">—</option>
            {(details.links ?? []).map((l) => (
              <option key={l.id} value={l.id}>{`${l.from_name} → ${l.to_name} · ${l.transport} · ${l.move_time_min} мин`}</option>
            ))}
          </select>
        </label>
        <label>
          {LOT_TEXT.qty}
          <input type="number" step="0.001" min="0" inputMode="decimal" value={qty} onChange={(e) => setQty(e.target.value)} />
        </label>
        <label>
          {LOT_TEXT.notes}
          <textarea maxLength={4000} value={notes} onChange={(e) => setNotes(e.target.value)} />
        </label>
        <button type="button" disabled={blocked} onClick={sendTransfer}>{LOT_TEXT.send}</button>
      </div>

      {manager && running.length > 0 && (
        <>
          <h3>{LOT_TEXT.pulls}</h3>
          <ul className="orders-pulls">
            {running.map((s) => (
              <li key={s.id} aria-label={`${LOT_TEXT.pulls} · ${s.name}`}>
                {`${s.name} · разрешено pull ${s.pull_authorized_qty} `}
                <button type="button" disabled={blocked} onClick={() => sendPull(s)}>{LOT_TEXT.pull}</button>
              </li>
            ))}
          </ul>
        </>
      )}
      {outcome && <p className={outcome.ok ? 'success' : 'error'} role={outcome.ok ? 'status' : 'alert'}>{outcome.text}</p>}

      {details.transfers && (
        details.transfers.length === 0 ? <p className="muted">{LOT_TEXT.noTransfers}</p> : (
          <ul className="orders-transfers">
            {details.transfers.map((t) => (
              <li key={t.id} data-transfer={t.id}>
                <div>{`${t.lot_code} · ${t.from_center_name} → ${t.to_center_name} · ${t.qty}`}</div>
                <div className="muted">
                  {`${t.transport_label} · ${TRANSFER_STATUS[t.status] ?? t.status} · отправлено ${time(t.dispatched_at)}${t.received_at ? ` · принято ${time(t.received_at)}` : ''}`}
                </div>
              </li>
            ))}
          </ul>
        )
      )}
    </section>
  );
}
