import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import type { Machine, Operation, Order } from '../api';
import { stepStatusLabel, stepStatusOf } from '../labels';
import { instantToLocal, localToInstant } from '../localTime';

export interface OperationsTableProps {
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

/** The calculation as a table: one row per operation, with its pin and machine controls. */
export function OperationsTable(props: OperationsTableProps) {
  const [open, setOpen] = useState<number | null>(null);
  const rows = props.operations.filter((o) => o.segment_index === 0).sort((a, b) => a.early_start.localeCompare(b.early_start) || a.id - b.id);
  const finish = new Map<number, string>();
  for (const o of props.operations) if ((finish.get(o.id) ?? '') < o.early_finish) finish.set(o.id, o.early_finish);
  return (
    <table className="data-table" aria-label="Операции расчёта">
      <thead>
        <tr><th>Заказ</th><th>Операция</th><th>Станок</th><th>Начало</th><th>Окончание</th><th>Шаг</th><th /></tr>
      </thead>
      <tbody>
        {rows.map((op) => {
          const order = props.orders.get(op.order);
          const status = order ? stepStatusOf(order.steps, op) : 'unknown';
          return (
            <tr key={op.op_key} data-op={op.op_key}>
              <td>{op.order_number}</td>
              <td>{op.name}{op.is_critical ? ' · критический путь' : ''}{op.is_manual ? ' · закреплено' : ''}</td>
              <td>{op.equipment_code ?? '—'}</td>
              <td>{time(op.early_start, props.timezone)}</td>
              <td>{time(finish.get(op.id)!, props.timezone)}</td>
              <td>{stepStatusLabel(status)}</td>
              <td>
                {open === op.id ? (
                  <OperationDetails {...props} op={op} status={status} onClose={() => setOpen(null)} />
                ) : (
                  <Button variant="ghost" onClick={() => setOpen(op.id)}>Подробнее</Button>
                )}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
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
    <div className="operation-details">
      {props.canEdit && (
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
    </div>
  );
}
