import { useCallback, useEffect, useRef, useState } from 'react';
import { Link, useParams } from 'react-router';
import { sessionGeneration } from '../../../frame/api/client';
import { purposeSites } from '../../../frame/scope/scope';
import { useMembership } from '../../../frame/scope/useScope';
import { useAuth } from '../../../frame/session/SessionProvider';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import { readAssignable, readOrder, sendStepCommand, type Order, type Person, type Step, type StepAction } from '../api';
import { isOrderManager, isQualityInspector, missingShift, shiftLink } from '../board';
import { ComponentOrders } from '../components/ComponentOrders';
import { QualityGates } from '../components/QualityGates';
import { QuantityFact } from '../components/QuantityFact';
import { CARD_TEXT, statusLabel } from '../labels';
import type { Lot } from '../lots/api';
import { OrderLots } from '../lots/OrderLots';
import '../orders.css';

type People = { state: 'loading' } | { state: 'ready'; people: Person[] } | { state: 'failed'; error: string };

/** The order card: header and the fixed route with its step commands. */
export function OrderPage() {
  const { id } = useParams();
  return (
    <WorkArea step={13}>
      <OrderCard raw={id} site={null} />
    </WorkArea>
  );
}

/** The card of one order; `site` for a plant's card, which reads and acts within that plant. */
export function OrderCard({ raw, site }: { raw: string | undefined | null; site: number | null }) {
  const id = raw !== undefined && raw !== null && /^[1-9]\d{0,15}$/.test(raw) ? Number(raw) : null;
  const { orgId } = useAuth();
  const membership = useMembership();
  const manager = isOrderManager(membership);
  const [order, setOrder] = useState<Order | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [people, setPeople] = useState<Record<number, People>>({});
  const [round, setRound] = useState(0);
  const [peopleRound, setPeopleRound] = useState(0);
  const [lots, setLots] = useState<Lot[] | null>(null);

  useEffect(() => {
    if (orgId === null || id === null) return;
    let live = true;
    const generation = sessionGeneration();
    readOrder(orgId, id, site).then(
      (o) => {
        if (live && generation === sessionGeneration()) {
          setOrder(o);
          setError(null);
        }
      },
      (e: unknown) => {
        if (live && generation === sessionGeneration()) setError(e instanceof Error ? e.message : String(e));
      },
    );
    return () => {
      live = false;
    };
  }, [orgId, id, site, round]);

  const centers = order ? [...new Set(order.steps.map((s) => s.work_center).filter((c): c is number => c !== null))] : [];
  const centersKey = centers.join(',');
  useEffect(() => {
    if (!manager || orgId === null || centersKey === '') return;
    let live = true;
    for (const c of centersKey.split(',').map(Number)) {
      setPeople((p) => ({ ...p, [c]: { state: 'loading' } }));
      readAssignable(orgId, c, site).then(
        (list) => live && setPeople((p) => ({ ...p, [c]: { state: 'ready', people: list } })),
        (e: unknown) => live && setPeople((p) => ({ ...p, [c]: { state: 'failed', error: e instanceof Error ? e.message : String(e) } })),
      );
    }
    return () => {
      live = false;
    };
  }, [manager, orgId, site, centersKey, peopleRound]);

  if (id === null) return <div className="page"><p className="error" role="alert">{CARD_TEXT.otherOrder}</p></div>;
  if (!order) {
    return <div className="page">{error ? <p className="error" role="alert">{error}</p> : <p className="muted">{CARD_TEXT.loading}</p>}</div>;
  }
  return (
    <div className="page orders-card">
      <header className="page-head">
        <h1>{`${order.number} · ${order.product_name}`}</h1>
        <p>{`${order.customer_name || CARD_TEXT.noCustomer} · количество ${order.qty} · ${statusLabel(order.status)}`}</p>
      </header>
      {error && <p className="error" role="alert">{error}</p>}
      <section className="card">
        <h2>{CARD_TEXT.basis}</h2>
        <p>
          {order.tech_card_code !== null && order.tech_card_version !== null
            ? `Технология: ${order.tech_card_code} · версия ${order.tech_card_version}`
            : CARD_TEXT.versionUnfixed}
        </p>
        {order.execution_detail !== 'native' && (
          <p className="notice">
            {CARD_TEXT.legacyLead}
            {order.execution_detail === 'legacy' ? CARD_TEXT.legacyLimited : CARD_TEXT.legacyUnconfirmed}
            {CARD_TEXT.legacyTail}
          </p>
        )}
      </section>
      <RouteTable
        order={order}
        organization={orgId!}
        site={site}
        manager={manager}
        people={people}
        onRetryPeople={() => setPeopleRound((n) => n + 1)}
        onChanged={(next) => setOrder(next)}
        onReread={() => setRound((n) => n + 1)}
      />
      {order.steps.filter((s) => s.status === 'in_progress' || s.status === 'blocked').map((s) => (
        <QuantityFact key={s.id} organization={orgId!} site={site} order={order.id} step={s} manager={manager} lots={lots} onRecorded={() => setRound((n) => n + 1)} />
      ))}
      <OrderLots order={order} organization={orgId!} site={site} manager={manager} onOrder={setOrder} onLots={setLots} />
      {isQualityInspector(membership, order.site, purposeSites(membership, 'quality', 'quality.inspect')) && <QualityGates steps={order.steps} />}
      {manager && <Link to={`/current-orders?${site === null ? '' : `site=${site}&`}order=${order.id}`}>{CARD_TEXT.trackingLink}</Link>}
      {order.can_manage_component_orders === true && (order.component_orders?.length ?? 0) > 0 && (
        <ComponentOrders orders={order.component_orders!} site={site} />
      )}
      <OperationTimes steps={order.steps} />
    </div>
  );
}

interface RouteProps {
  order: Order;
  organization: number;
  site: number | null;
  manager: boolean;
  people: Record<number, People>;
  onRetryPeople(): void;
  onChanged(order: Order): void;
  onReread(): void;
}

type Outcome = { step: number; ok: boolean; text: string; employee?: number };

function RouteTable({ order, organization, site, manager, people, onRetryPeople, onChanged, onReread }: RouteProps) {
  const busy = useRef(false);
  const [pending, setPending] = useState<number | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [chosen, setChosen] = useState<Record<number, string>>({});

  const run = useCallback(async (step: Step, action: StepAction, body?: Record<string, unknown>) => {
    if (busy.current) return;
    busy.current = true;
    setPending(step.id);
    setOutcome(null);
    try {
      const answer = await sendStepCommand(organization, site, step.id, action, body);
      const next = answer as Order;
      if (next && typeof next === 'object' && next.id === order.id && Array.isArray(next.steps)) onChanged(next);
      else onReread();
      const text = action === 'assign' ? CARD_TEXT.assigned : action === 'complete' ? CARD_TEXT.finished : CARD_TEXT.updated;
      setOutcome({ step: step.id, ok: true, text });
    } catch (e) {
      const text = e instanceof Error ? e.message : String(e);
      setOutcome({ step: step.id, ok: false, text, ...(typeof body?.employee === 'number' ? { employee: body.employee } : {}) });
    } finally {
      busy.current = false;
      setPending(null);
    }
  }, [organization, site, order.id, onChanged, onReread]);

  return (
    <section className="card">
      <h2>{CARD_TEXT.route}</h2>
      <table className="orders-route">
        <thead>
          <tr>
            <th>#</th><th>Шаг</th><th>Участок</th><th>План</th><th>Факт</th><th>Статус</th><th><Link to="/standards">Стандарт</Link></th><th />
          </tr>
        </thead>
        <tbody>
          {order.steps.map((s) => {
            const list = s.work_center === null ? undefined : people[s.work_center];
            const choice = chosen[s.id] ?? (s.assignee === null ? '' : String(s.assignee));
            return (
              <tr key={s.id} data-step={s.id}>
                <td>{s.sequence}</td>
                <td>{s.name}</td>
                <td>{s.work_center_name ?? '—'}</td>
                <td>{`${s.planned_min} мин`}</td>
                <td>{s.actual_min === null ? '—' : `${s.actual_min} мин`}</td>
                <td>{statusLabel(s.status)}</td>
                <td>{s.standard_title ?? '—'}</td>
                <td>
                  <div className="actions">
                    {manager && (
                      <AssignControl
                        step={s}
                        list={list}
                        value={choice}
                        disabled={pending !== null}
                        onChoose={(v) => setChosen((c) => ({ ...c, [s.id]: v }))}
                        onAssign={() => void run(s, 'assign', { employee: Number(choice), assigned_for_at: new Date().toISOString() })}
                        onRetry={onRetryPeople}
                      />
                    )}
                    {s.status === 'queue' && (
                      <button type="button" disabled={pending !== null} onClick={() => void run(s, 'start')}>{CARD_TEXT.start}</button>
                    )}
                    {s.status === 'in_progress' && (
                      <button type="button" disabled={pending !== null} onClick={() => void run(s, 'complete')}>{CARD_TEXT.finish}</button>
                    )}
                    <button type="button" disabled={pending !== null} onClick={() => void run(s, 'block', { title: CARD_TEXT.blockTitle })}>
                      {CARD_TEXT.block}
                    </button>
                  </div>
                  {outcome?.step === s.id && <StepOutcome outcome={outcome} organization={organization} order={order.id} />}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

interface AssignProps {
  step: Step;
  list: People | undefined;
  value: string;
  disabled: boolean;
  onChoose(value: string): void;
  onAssign(): void;
  onRetry(): void;
}

function AssignControl({ step, list, value, disabled, onChoose, onAssign, onRetry }: AssignProps) {
  if (step.status === 'done') return null;
  if (!list || list.state === 'loading') return <span className="muted">…</span>;
  if (list.state === 'failed') {
    return (
      <span>
        <span className="error">{list.error}</span>
        <button type="button" onClick={onRetry}>{CARD_TEXT.retryPeople}</button>
      </span>
    );
  }
  if (list.people.length === 0) return <span className="muted">{CARD_TEXT.noPeople}</span>;
  return (
    <span>
      <select aria-label={`${CARD_TEXT.assignment} · ${step.name}`} value={value} onChange={(e) => onChoose(e.target.value)}>
        <option value="">{CARD_TEXT.assignment}</option>
        {list.people.map((p) => <option key={p.id} value={p.id}>{p.full_name}</option>)}
      </select>
      <button type="button" disabled={disabled || value === ''} onClick={onAssign}>Назначить</button>
    </span>
  );
}

function StepOutcome({ outcome, organization, order }: { outcome: Outcome; organization: number; order: number }) {
  if (outcome.ok) return <p className="success" role="status">{outcome.text}</p>;
  const shift = outcome.employee !== undefined && missingShift(outcome.text);
  return (
    <div className="error" role="alert">
      <p>{outcome.text}</p>
      {shift && (
        <p>
          {CARD_TEXT.noShiftLead}
          <Link to={shiftLink(organization, outcome.employee!, order)}>{CARD_TEXT.noShiftButton}</Link>
        </p>
      )}
    </div>
  );
}

/** Planned against recorded minutes per step, as bars scaled to the largest value. */
function OperationTimes({ steps }: { steps: Step[] }) {
  const largest = Math.max(1, ...steps.flatMap((s) => [s.planned_min, s.actual_min ?? 0]));
  const width = (v: number) => `${Math.round((v / largest) * 100)}%`;
  return (
    <section className="card orders-times">
      <h2>{CARD_TEXT.times}</h2>
      {steps.map((s) => (
        <div key={s.id} className="orders-time">
          <p>{`${s.sequence}. ${s.name}`}</p>
          <div className="orders-bar plan" style={{ width: width(s.planned_min) }}>{`Норматив ${s.planned_min} мин`}</div>
          <div className="orders-bar fact" style={{ width: width(s.actual_min ?? 0) }}>{`Учтено ${s.actual_min ?? 0} мин`}</div>
        </div>
      ))}
      <p className="muted">{CARD_TEXT.zeroFact}</p>
    </section>
  );
}
