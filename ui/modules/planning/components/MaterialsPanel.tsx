import { useEffect, useState } from 'react';
import { Notice } from '../../../frame/components/Notice';
import type { Operation, Order, Scope } from '../api';
import { coverage, CoverageError, type CoverageLine } from '../coverage';
import { readPlanStock, STOCK_TEXT, type PlanStock } from '../stockCoverage';

const COLUMNS = ['Материал', 'Нужно плану', 'Физически', 'Свободно', 'Резерв плана', 'Не хватает сейчас', 'Нужно к запуску'] as const;
const fmt = (iso: string | null) => (iso ? new Date(iso).toLocaleString('ru-RU') : '—');

interface Props {
  plan: number;
  scope: Scope;
  orders: Order[];
  operations: Operation[];
}

/** "Материалы плана": what the plan's orders need against the stock that may serve them. */
export function MaterialsPanel({ plan, scope, orders, operations }: Props) {
  const [stock, setStock] = useState<PlanStock | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setStock(null);
    setError(null);
    readPlanStock(scope).then(
      (s) => { if (live) setStock(s); },
      () => { if (live) setError(STOCK_TEXT.unavailable); },
    );
    return () => { live = false; };
  }, [plan, scope.organization, scope.site]); // eslint-disable-line react-hooks/exhaustive-deps

  let lines: CoverageLine[] = [];
  let failure = error;
  if (stock && !failure) {
    const first = new Map<number, string>();
    for (const op of operations) {
      const have = first.get(op.order);
      if (!have || op.early_start < have) first.set(op.order, op.early_start);
    }
    try {
      lines = coverage(
        orders.map((o) => ({ id: o.id, status: o.status, qty: o.qty, firstStart: first.get(o.id) ?? null, material_requirements: o.material_requirements ?? [] })),
        stock.availability, stock.reservations,
      );
    } catch (e) {
      failure = e instanceof CoverageError ? e.message : String(e);
    }
  }
  const numbers = new Map(orders.map((o) => [o.id, o.number]));

  return (
    <details className="card" open>
      <summary>Материалы плана</summary>
      {failure && <Notice kind="warning">{failure}</Notice>}
      {!stock && !failure && <p role="status">Загружаем остатки и резервы…</p>}
      {stock && !failure && lines.length === 0 && <p>Заказам плана материалы не нужны.</p>}
      {stock && !failure && lines.length > 0 && (
        <table className="data-table" aria-label="Материалы плана">
          <thead><tr>{COLUMNS.map((c) => <th key={c}>{c}</th>)}</tr></thead>
          <tbody>
            {lines.map((l) => (
              <tr key={`${l.material}:${l.unit}`} data-material={l.code}>
                <td>
                  <details>
                    <summary>{l.code} · {l.name}</summary>
                    <ul>
                      {l.orders.map((o) => <li key={o.order}>{numbers.get(o.order) ?? `Заказ №${o.order}`} · {o.qty} шт. · {fmt(o.at)}</li>)}
                    </ul>
                    {l.openDeliveries !== null && <p className="caption">Ожидается по открытым поставкам: {l.openDeliveries} {l.unit}</p>}
                  </details>
                </td>
                <td>{l.need} {l.unit}</td>
                <td>{l.physical ?? '—'}</td>
                <td>{l.available ?? '—'}</td>
                <td>{l.ownReserve ?? '—'}</td>
                <td className={l.shortage.includes('проверить поставку') ? 'field-error' : undefined}>{l.shortage}</td>
                <td>{fmt(l.neededBy)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </details>
  );
}
