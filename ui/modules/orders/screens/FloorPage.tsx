import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { sessionGeneration } from '../../../frame/api/client';
import { useAuth } from '../../../frame/session/SessionProvider';
import { readKanban, readOrders, type ListedOrder } from '../api';
import { BoardColumnCards } from '../components/BoardColumnCards';
import { boardError, clearsShown, orderLink, type BoardOrder, type Kanban } from '../board';
import { BOARD_TEXT, COLUMNS, ORDER_STATUS_FILTER } from '../labels';
import { useOnline } from '../../../frame/net/useOnline';
import '../orders.css';

type Shown = { kind: 'kanban'; board: Kanban } | { kind: 'list'; orders: ListedOrder[] };

/** The order board of the organisation, or its orders of one status. */
export function FloorPage({ site = null }: { site?: number | null }) {
  const { orgId } = useAuth();
  const [params] = useSearchParams();
  const raw = params.get('order_status');
  const status = raw !== null && raw in ORDER_STATUS_FILTER ? raw : null;
  const online = useOnline();
  const [shown, setShown] = useState<Shown | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [round, setRound] = useState(0);
  const reload = useCallback(() => setRound((n) => n + 1), []);
  const shownRef = useRef<Shown | null>(null);
  shownRef.current = shown;

  // Orders of another organisation, plant or view are never shown as the earlier read of this one.
  useEffect(() => {
    setShown(null);
    setError(null);
  }, [orgId, site, status]);

  useEffect(() => {
    if (orgId === null) return;
    let live = true;
    const generation = sessionGeneration();
    setLoading(true);
    const read: Promise<Shown> = status === null
      ? readKanban(orgId, site).then((board) => ({ kind: 'kanban', board }))
      : readOrders(orgId, site).then((rows) => {
        if (site !== null && rows.some((o) => o.site !== site)) throw new Error(BOARD_TEXT.ordersOtherPlant);
        return { kind: 'list', orders: rows.filter((o) => o.status === status) };
      });
    read.then(
      (next) => {
        if (!live || generation !== sessionGeneration()) return;
        setShown(next);
        setError(null);
        setLoading(false);
      },
      (e: unknown) => {
        if (!live || generation !== sessionGeneration()) return;
        const message = e instanceof Error && e.message ? e.message : 'Не удалось получить данные.';
        const keep = clearsShown(e) ? null : shownRef.current;
        setShown(keep);
        setError(boardError(message, keep !== null));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [orgId, site, status, round]);

  return (
    <div className="page orders-floor">
      <header className="page-head">
        <h1>{status === null ? BOARD_TEXT.title : `Заказы · ${ORDER_STATUS_FILTER[status]!.toLowerCase()}`}</h1>
        <button type="button" onClick={reload} disabled={!online || loading}>{BOARD_TEXT.refresh}</button>
      </header>
      {!online && <p className="notice" role="status">{BOARD_TEXT.offline}</p>}
      {error && <p className="error" role="alert">{error}</p>}
      {loading && !shown && !error && <p className="muted">Загрузка…</p>}
      {shown?.kind === 'kanban' && <Board board={shown.board} site={site} />}
      {shown?.kind === 'list' && <StatusList orders={shown.orders} site={site} />}
    </div>
  );
}

function Board({ board, site }: { board: Kanban; site: number | null }) {
  // Which cards show their back; kept here, as a long column mounts only the cards near the view.
  const [backs, setBacks] = useState<ReadonlySet<number>>(() => new Set());
  const turn = useCallback((id: number, back: boolean) => setBacks((now) => {
    const next = new Set(now);
    if (back) next.add(id);
    else next.delete(id);
    return next;
  }), []);
  return (
    <>
      <section className="card orders-summary" aria-label={BOARD_TEXT.summary}>
        <h2>{BOARD_TEXT.summary}</h2>
        <ul>
          {COLUMNS.map(([key, label]) => (
            <li key={key}>{`${label}: ${board[key].length}`}</li>
          ))}
        </ul>
      </section>
      <div className="orders-kanban">
        {COLUMNS.map(([key, label]) => (
          <section key={key} className="orders-column" aria-label={label} data-column={key}>
            <h2>{label}</h2>
            <BoardColumnCards items={board[key]}
              render={(o) => <OrderTile key={o.id} order={o} site={site} back={backs.has(o.id)} turn={turn} />} />
          </section>
        ))}
      </div>
    </>
  );
}

const OrderTile = memo(function OrderTile({ order, site, back, turn }: {
  order: BoardOrder;
  site: number | null;
  back: boolean;
  turn: (id: number, back: boolean) => void;
}) {
  const link = orderLink(order.id, site);
  return (
    <article className="orders-tile" aria-label={order.number}>
      {back ? (
        <div className="orders-tile-back">
          <h3>{`${order.number} · детали`}</h3>
          <dl>
            <dt>{BOARD_TEXT.qtyLabel}</dt>
            <dd>{`${order.qty} шт.`}</dd>
            <dt>{BOARD_TEXT.priorityLabel}</dt>
            <dd>{order.priority}</dd>
          </dl>
          <p className="muted">{BOARD_TEXT.backNote}</p>
          <Link to={link}>{BOARD_TEXT.toSteps}</Link>
          <button type="button" className="link" onClick={() => turn(order.id, false)} aria-label="Лицевая сторона">↺</button>
        </div>
      ) : (
        <div className="orders-tile-front">
          <h3>{order.number}</h3>
          <span className="badge">{`П${order.priority}`}</span>
          <p>{order.product_name}</p>
          <p>{`${order.qty} шт.`}</p>
          <Link to={link}>{BOARD_TEXT.open}</Link>
          <button type="button" className="link" onClick={() => turn(order.id, true)} aria-label="Детали заказа">↻</button>
        </div>
      )}
    </article>
  );
});

function StatusList({ orders, site }: { orders: ListedOrder[]; site: number | null }) {
  return (
    <section className="card">
      <p className="muted">{BOARD_TEXT.filterNote}</p>
      {orders.length === 0 ? (
        <p>{BOARD_TEXT.filterEmpty}</p>
      ) : (
        <ul className="orders-status-list">
          {orders.map((o) => (
            <li key={o.id}>
              <Link to={orderLink(o.id, site)}>{`${o.number} · ${o.product_name}`}</Link>
              {` · ${o.qty} шт. · срок ${o.due_date ?? 'не задан'}`}
            </li>
          ))}
        </ul>
      )}
      <Link to={site === null ? '/floor' : `/site-orders?site=${site}`}>{BOARD_TEXT.allColumns}</Link>
    </section>
  );
}
