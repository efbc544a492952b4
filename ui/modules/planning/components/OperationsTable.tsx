import { useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../../frame/components/Button';
import type { Machine, Operation, Order } from '../api';
import { stepStatusLabel, stepStatusOf } from '../labels';
import { instantToLocal, localToInstant } from '../localTime';
import type { View } from '../views';

export interface OperationsTableProps {
  view?: View;
  /** An operation (by `op_key`) whose details open once it is in the table. */
  openOperation?: string | null;
  /** A day (`YYYY-MM-DD`) the table first scrolls to. */
  day?: string | null;
  operations: Operation[];
  orders: Map<number, Order>;
  machines: Machine[];
  timezone: string;
  canEdit: boolean;
  busy: boolean;
  onPin(operation: Operation, iso: string): void;
  onMachine(operation: Operation, machine: number): void;
}

const UNUSABLE = ['pm', 'down', 'repair'];
const time = (iso: string, timeZone: string) => instantToLocal(iso, timeZone).replace('T', ' ');

const ROW = 36;
const VIEW = 640;
const OVERSCAN = 10;

/** The calculation as a table: one row per operation, drawn only where it is scrolled into view; details below it. */
export function OperationsTable(props: OperationsTableProps) {
  const [open, setOpen] = useState<number | null>(null);
  const [top, setTop] = useState(0);
  const view = props.view ?? 'orders';
  const rows = useMemo(() => {
    const group = (o: Operation) => (view === 'equipment' ? (o.equipment_code ?? '') : view === 'people' ? (o.assignee_name ?? '') : '');
    return props.operations.filter((o) => o.segment_index === 0)
      .sort((a, b) => group(a).localeCompare(group(b)) || a.early_start.localeCompare(b.early_start) || a.id - b.id);
  }, [props.operations, view]);
  const scroller = useRef<HTMLDivElement>(null);
  const opened = useRef<string | null>(null);
  useEffect(() => {
    const wanted = props.openOperation;
    if (!wanted || opened.current === wanted) return;
    const op = rows.find((r) => r.op_key === wanted);
    if (op) { opened.current = wanted; setOpen(op.id); }
  }, [props.openOperation, rows]);
  const scrolledTo = useRef<string | null>(null);
  useEffect(() => {
    const day = props.day;
    if (!day || scrolledTo.current === day || rows.length === 0 || !scroller.current) return;
    scrolledTo.current = day;
    const at = rows.findIndex((r) => instantToLocal(r.early_start, props.timezone).slice(0, 10) >= day);
    if (at > 0) scroller.current.scrollTop = at * ROW;
  }, [props.day, rows, props.timezone]);
  const finish = useMemo(() => {
    const f = new Map<number, string>();
    for (const o of props.operations) if ((f.get(o.id) ?? '') < o.early_finish) f.set(o.id, o.early_finish);
    return f;
  }, [props.operations]);
  const first = Math.max(0, Math.floor(top / ROW) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((top + VIEW) / ROW) + OVERSCAN);
  const statusOf = (op: Operation) => {
    const order = props.orders.get(op.order);
    return order ? stepStatusOf(order.steps, op) : 'unknown';
  };
  const chosen = rows.find((r) => r.id === open) ?? null;
  return (
    <>
      <div ref={scroller} className="table-scroll" style={{ maxHeight: VIEW, overflowY: 'auto' }} data-operation-count={rows.length}
        onScroll={(e) => setTop(e.currentTarget.scrollTop)}>
        <table className="data-table" aria-label="Операции расчёта">
          <thead>
            <tr><th>Заказ</th><th>Операция</th><th>{view === 'people' ? 'Исполнитель' : 'Станок'}</th><th>Начало</th><th>Окончание</th><th>Шаг</th><th /></tr>
          </thead>
          <tbody>
            {first > 0 && <tr aria-hidden="true" style={{ height: first * ROW }} />}
            {rows.slice(first, last).map((op) => (
              <tr key={op.op_key} data-op={op.op_key} style={{ height: ROW }}>
                <td>{op.order_number}</td>
                <td>{op.name}{op.is_critical ? ' · критический путь' : ''}{op.is_manual ? ' · закреплено' : ''}</td>
                <td>{view === 'people' ? (op.assignee_name ?? '—') : (op.equipment_code ?? '—')}</td>
                <td>{time(op.early_start, props.timezone)}</td>
                <td>{time(finish.get(op.id)!, props.timezone)}</td>
                <td>{stepStatusLabel(statusOf(op))}</td>
                <td><Button variant="ghost" onClick={() => setOpen(op.id)}>Подробнее</Button></td>
              </tr>
            ))}
            {last < rows.length && <tr aria-hidden="true" style={{ height: (rows.length - last) * ROW }} />}
          </tbody>
        </table>
      </div>
      {chosen && <OperationDetails key={chosen.op_key} {...props} op={chosen} status={statusOf(chosen)} onClose={() => setOpen(null)} />}
    </>
  );
}

function OperationDetails(props: OperationsTableProps & { op: Operation; status: string; onClose(): void }) {
  const { op } = props;
  const [value, setValue] = useState(instantToLocal(op.early_start, props.timezone));
  const [error, setError] = useState<string | null>(null);
  const shift = (minutes: number) => setValue(instantToLocal(new Date(Date.parse(op.early_start) + minutes * 60_000).toISOString(), props.timezone));
  const candidates = op.required_equipment_kind
    ? props.machines.filter((m) => m.machine_kind === op.required_equipment_kind && m.work_center === op.work_center && m.is_active !== false && !UNUSABLE.includes(m.status))
    : [];
  const save = () => {
    if (props.status !== 'queue') return setError('Перенос разрешён только для ещё не начатого шага с известным статусом.');
    const r = localToInstant(value, props.timezone);
    if (!r.ok) return setError(r.error);
    setError(null);
    props.onPin(op, r.iso);
  };
  return (
    <section className="operation-details card" aria-label="Детали операции">
      <h4>{op.order_number} · {op.name}</h4>
      {props.canEdit && op.operation_kind !== 'manual_work' && (
        <>
          <label className="field">
            <span>Новое начало · {props.timezone}</span>
            <input type="datetime-local" value={value} onChange={(e) => setValue(e.target.value)} />
          </label>
          <div className="row">
            {[['−1 ч', -60], ['−30 мин', -30], ['+30 мин', 30], ['+1 ч', 60]].map(([label, m]) => (
              <Button key={label} variant="ghost" onClick={() => shift(m as number)}>{label}</Button>
            ))}
          </div>
          <Button variant="primary" busy={props.busy} onClick={save}>Сохранить перенос</Button>
          {error && <p role="alert" className="field-error">{error}</p>}
          {candidates.length > 0 && (
            <label className="field">
              <span>Станок</span>
              <select aria-label="Станок операции" value={op.equipment ?? ''} disabled={props.busy}
                onChange={(e) => props.onMachine(op, Number(e.target.value))}>
                {candidates.map((m) => (
                  <option key={m.id} value={m.id} disabled={m.id === op.equipment}>{m.code} · {m.name}</option>
                ))}
              </select>
            </label>
          )}
        </>
      )}
      <Button variant="ghost" onClick={props.onClose}>Закрыть</Button>
    </section>
  );
}
