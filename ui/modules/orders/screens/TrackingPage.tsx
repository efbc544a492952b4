import { useEffect, useMemo, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { api, sessionGeneration, withOrg } from '../../../frame/api/client';
import { useMembership } from '../../../frame/scope/useScope';
import { useAuth } from '../../../frame/session/SessionProvider';
import { readOrders, type ListedOrder } from '../api';
import { statusLabel } from '../labels';
import { checkTracking } from '../tracking';
import { CENTRE_TEXT, centreError, reasonText } from '../trackingTexts';
import '../orders.css';

const PAGE = 25;

interface Entry {
  step_id: number;
  sequence: number;
  name: string;
  status: string;
  assignment: { work_center_name: string | null; employee_name: string | null };
  physical_location: { reason: string };
  recorded_quantities: Record<string, string> | null;
}
interface Requirement { id: number; product_name: string; unit: string; gross_qty: string; issued_qty: string; returned_qty: string; net_qty: string }
interface Tracking {
  read_at: string;
  order: { number: string; product_name: string; unit: string; qty: string; status: string };
  hierarchy: { reason: string };
  route: Entry[];
  requirements: Requirement[];
  progress: {
    planned: { reason: string };
    actual: { reason: string };
    registered_final_operation_output: { qty: string | null };
  };
}

/** Checks the rows of the order list: this organisation's (and plant's, if any), whole, each once. */
export function checkListed(rows: unknown[], organization: number, site: number | null = null): ListedOrder[] {
  const ok = rows.every((r) => {
    const o = r as Record<string, unknown>;
    return o && typeof o.id === 'number' && Number.isSafeInteger(o.id) && o.id > 0 && o.organization === organization
      && (site === null || o.site === site)
      && typeof o.number === 'string' && typeof o.product_name === 'string' && typeof o.status === 'string';
  });
  if (!ok) throw new Error(CENTRE_TEXT.listRefused);
  if (new Set(rows.map((r) => (r as { id: number }).id)).size !== rows.length) throw new Error(CENTRE_TEXT.duplicates);
  return rows as ListedOrder[];
}

const ID = /^[1-9]\d{0,15}$/;
/** One positive integer, or null; `bad` when the key is there but is not exactly one such number. */
function onlyId(params: URLSearchParams, key: string): number | null | 'bad' {
  const all = params.getAll(key);
  if (all.length === 0) return null;
  return all.length === 1 && ID.test(all[0]!) ? Number(all[0]) : 'bad';
}

/** The tracking centre: every order of the organisation (or of one plant), searchable, and the tracking card of one. */
export function TrackingPage() {
  const { orgId } = useAuth();
  const [params, setParams] = useSearchParams();
  const [rows, setRows] = useState<ListedOrder[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [page, setPage] = useState(0);
  const asked = onlyId(params, 'order');
  const selected = asked === 'bad' ? null : asked;
  const plant = onlyId(params, 'site');
  const site = plant === 'bad' ? null : plant;
  const cardLink = (id: number) => (site === null ? `/current-orders?order=${id}` : `/current-orders?site=${site}&order=${id}`);

  useEffect(() => {
    if (orgId === null) return;
    let live = true;
    const generation = sessionGeneration();
    setRows(null);
    setError(null);
    if (plant === 'bad') {
      setError(CENTRE_TEXT.badPlant);
      return;
    }
    readOrders(orgId, site).then(
      (list) => {
        if (!live || generation !== sessionGeneration()) return;
        try {
          setRows(checkListed(list, orgId, site));
        } catch (e) {
          setError((e as Error).message);
        }
      },
      (e: unknown) => live && generation === sessionGeneration() && setError(centreError(e, false, site !== null)),
    );
    return () => {
      live = false;
    };
  }, [orgId, site, plant]);

  const found = useMemo(() => {
    const q = query.trim().toLocaleLowerCase('ru');
    return (rows ?? []).filter((o) => q === '' || o.number.toLocaleLowerCase('ru').includes(q) || o.product_name.toLocaleLowerCase('ru').includes(q));
  }, [rows, query]);
  const pages = Math.max(1, Math.ceil(found.length / PAGE));
  const shown = found.slice(page * PAGE, page * PAGE + PAGE);

  return (
    <div className="page orders-tracking">
      <header className="page-head"><h1>{CENTRE_TEXT.title}</h1></header>
      {error && <p className="error" role="alert">{error}</p>}
      {rows && (
        <section className="card">
          <label>
            {CENTRE_TEXT.search}
            <input aria-label={CENTRE_TEXT.searchLabel} placeholder={CENTRE_TEXT.placeholder} value={query} onChange={(e) => { setQuery(e.target.value); setPage(0); }} />
          </label>
          <span>{` · найдено ${found.length}`}</span>
          {rows.length === 0 ? (
            <div><p>{CENTRE_TEXT.none}</p><p className="muted">{CENTRE_TEXT.noneNote}</p></div>
          ) : found.length === 0 ? (
            <p>{CENTRE_TEXT.noMatch}</p>
          ) : (
            <ul className="orders-status-list">
              {shown.map((o) => (
                <li key={o.id}>
                  <Link to={cardLink(o.id)} aria-current={o.id === selected ? 'page' : undefined}>{`${o.number} · ${o.product_name}`}</Link>
                  {` · ${statusLabel(o.status)}`}
                </li>
              ))}
            </ul>
          )}
          <div className="actions">
            <button type="button" disabled={page === 0} onClick={() => setPage((p) => p - 1)}>{CENTRE_TEXT.back}</button>
            <button type="button" disabled={page + 1 >= pages} onClick={() => setPage((p) => p + 1)}>{CENTRE_TEXT.next}</button>
          </div>
        </section>
      )}
      {rows && selected !== null && (
        rows.some((o) => o.id === selected)
          ? <TrackingCard key={selected} order={selected} organization={orgId!} site={site} />
          : <p className="error" role="alert">{CENTRE_TEXT.notListed}</p>
      )}
      {selected === null && params.has('order') && (
        <button type="button" onClick={() => setParams(site === null ? {} : { site: String(site) })}>{CENTRE_TEXT.title}</button>
      )}
    </div>
  );
}

function TrackingCard({ order, organization, site }: { order: number; organization: number; site: number | null }) {
  const zone = (useMembership()?.timezone as string | undefined) || 'UTC';
  const [doc, setDoc] = useState<Tracking | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const generation = sessionGeneration();
    const path = site === null ? `/api/orders/${order}/tracking/` : `/api/orders/${order}/tracking/?site=${site}`;
    api<unknown>(withOrg(path, organization), { expectedStatus: 200 }).then(
      (d) => {
        if (!live || generation !== sessionGeneration()) return;
        try {
          setDoc(checkTracking<Tracking>(d, order, organization, site));
        } catch (e) {
          setError((e as Error).message);
        }
      },
      (e: unknown) => live && generation === sessionGeneration() && setError(centreError(e, true, site !== null)),
    );
    return () => {
      live = false;
    };
  }, [order, organization, site]);

  if (error) return <p className="error" role="alert">{error}</p>;
  if (!doc) return <p className="muted">Загрузка…</p>;
  const time = (iso: string) => {
    try {
      return new Intl.DateTimeFormat('ru-RU', { dateStyle: 'short', timeStyle: 'short', timeZone: zone }).format(new Date(iso));
    } catch {
      return iso;
    }
  };
  const running = doc.route.filter((e) => e.status === 'in_progress').length;
  const stopped = doc.route.filter((e) => e.status === 'blocked').length;
  const completed = doc.route.filter((e) => e.status === 'done').length;
  return (
    <article className="card orders-tracking-card" aria-label={`${doc.order.number} · ${doc.order.product_name}`}>
      <h2>{`${doc.order.number} · ${doc.order.product_name}`}</h2>
      <p className="muted">{`Прочитано ${time(doc.read_at)} · часовой пояс ${zone}. Снимок на момент чтения, без автоматического обновления.`}</p>
      <section>
        <h3>Состояние выбранного заказа</h3>
        <p>{`В работе операций: ${running} · остановлено: ${stopped}`}</p>
        <p>{`Завершено этапов: ${completed} из ${doc.route.length}`} <span className="muted">Количество этапов, не процент готовности изделия</span></p>
        <p>Прогноз готовности: Не рассчитан</p>
        <p className="muted">{reasonText(doc.hierarchy.reason)}</p>
      </section>
      <section>
        <h3>Операции корневого изделия</h3>
        {doc.route.map((e) => {
          const q = e.recorded_quantities;
          return (
            <div key={e.step_id} className="orders-time">
              <p>{`${e.sequence}. ${e.name} · ${statusLabel(e.status)} · ${e.assignment.work_center_name ?? '—'}${e.assignment.employee_name ? ` · ${e.assignment.employee_name}` : ''}`}</p>
              {q && (
                <p className="muted">
                  {`Вход маршрута ${q.input} · Годное с доработкой ${q.good} · Брак после доработки ${q.scrap} · В обработке по балансу ${q.in_work} · Передано по маршруту ${q.transferred} · Доступно к передаче ${q.available_to_transfer} · Недовыпуск ${q.shortfall}`}
                </p>
              )}
              <p className="muted">Физическое место: неизвестно.</p>
            </div>
          );
        })}
      </section>
      <section>
        <h3>Материальная потребность</h3>
        <table className="orders-route">
          <thead><tr><th>Материал</th><th>Потребность</th><th>Выдано</th><th>Возвращено</th><th>К обеспечению</th></tr></thead>
          <tbody>
            {doc.requirements.map((r) => (
              <tr key={r.id}><td>{r.product_name}</td><td>{`${r.gross_qty} ${r.unit}`}</td><td>{r.issued_qty}</td><td>{r.returned_qty}</td><td>{r.net_qty}</td></tr>
            ))}
          </tbody>
        </table>
      </section>
      <section>
        <h3>Готовность и полнота данных</h3>
        <p>{'План: Не рассчитан.'} <span className="muted">{reasonText(doc.progress.planned.reason)}</span></p>
        <p>{'Факт: Не рассчитан.'} <span className="muted">{reasonText(doc.progress.actual.reason)}</span></p>
        <p>{`Выход последней операции: ${doc.progress.registered_final_operation_output.qty ?? '—'}`}</p>
      </section>
    </article>
  );
}
