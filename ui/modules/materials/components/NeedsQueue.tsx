import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { compareQty, dateText, difference, isPositive, qtyText } from '../format';
import type { Need } from '../types';
import { SelectField } from './SelectField';

export function needStatus(n: Need, today: string): string {
  let text: string;
  if (n.status === 'cancelled') text = n.status_label;
  else if (compareQty(n.gross_qty, n.covered_stock_qty) <= 0) text = 'Обеспечено физическим остатком';
  else if (n.coverage.some((c) => c.kind === 'purchase' && c.expected_date !== null && c.expected_date < today)) text = 'Риск: поставка просрочена';
  else if (isPositive(n.covered_supply_qty)) text = 'Ожидаемое покрытие не подтверждено';
  else text = 'Требует закупки';
  return `${text} · версия ${n.calculation_version}`;
}

export function uncoveredText(n: Need): string {
  let text = qtyText(n.shortage_qty);
  if (compareQty(n.gross_qty, n.covered_stock_qty) > 0) text += ` · без подтверждения поставщика: ${difference(n.gross_qty, n.covered_stock_qty)} ${n.unit}`;
  return text;
}

function Bar({ label, value, total }: { label: string; value: string; total: string }) {
  const t = Number(total) || 1;
  const width = Math.min(100, Math.max(0, (Number(value) / t) * 100));
  return (
    <div className="need-bar">
      <span>{label}</span>
      <span className="progress-track"><span className="progress-fill" style={{ width: `${width}%` }} /></span>
      <span>{qtyText(value)}</span>
    </div>
  );
}

function CoverageDetail({ needs }: { needs: Need[] }) {
  const [chosen, setChosen] = useState<number | null>(null);
  const need = needs.find((n) => n.id === chosen) ?? null;
  return (
    <div className="coverage-detail">
      <h3>Покрытие потребности</h3>
      <SelectField label="Заказ / материал" value={chosen ?? ''} onChange={(e) => setChosen(e.target.value ? Number(e.target.value) : null)}>
          <option value="" />
          {needs.map((n) => (
            <option key={n.id} value={n.id}>{n.order_number} · {n.material_code} · {n.unit}</option>
          ))}
        </SelectField>
      {need && (
        <>
          <p>Версия {need.calculation_version} · нужно к {dateText(need.need_by) ?? 'Срок не задан'}</p>
          {/* Bar widths are only a picture; the figures beside them are the service's exact texts. */}
          <Bar label="Потребность" value={need.gross_qty} total={need.gross_qty} />
          <Bar label="Покрыто запасом" value={need.covered_stock_qty} total={need.gross_qty} />
          <Bar label="Ожидаемое покрытие" value={need.covered_supply_qty} total={need.gross_qty} />
          <Bar label="Непокрыто по API" value={need.shortage_qty} total={need.gross_qty} />
          <ul>
            {need.coverage.map((c, i) => (
              <li key={i}>{c.kind} · {c.number ?? 'без номера'} · {qtyText(c.qty)} {need.unit} · ожидается {dateText(c.expected_date) ?? 'дата неизвестна'}</li>
            ))}
          </ul>
        </>
      )}
      <p className="caption">Одна потребность, одна единица и версия. Ожидаемая поставка не равна складу. Дефицит не пересчитывается в браузере.</p>
    </div>
  );
}

/** "YYYY-MM-DD" of an instant in the organisation's time zone (the device's own zone when it is not known). */
export function dayInZone(ms: number, zone: string | undefined): string {
  let f: Intl.DateTimeFormat;
  try {
    f = new Intl.DateTimeFormat('en-US', { timeZone: zone || undefined, year: 'numeric', month: '2-digit', day: '2-digit' });
  } catch {
    f = new Intl.DateTimeFormat('en-US', { year: 'numeric', month: '2-digit', day: '2-digit' });
  }
  const p = Object.fromEntries(f.formatToParts(ms).map((x) => [x.type, x.value]));
  return `${p.year}-${p.month}-${p.day}`;
}

export function NeedsQueue({ needs, canRefresh, refreshing, onRefresh, timezone }: {
  needs: Need[];
  canRefresh: boolean;
  refreshing: boolean;
  onRefresh: () => void;
  /** The organisation's zone: a supply is late once its date is before that zone's today. */
  timezone?: string;
}) {
  const today = dayInZone(Date.now(), timezone);
  const open = needs.filter((n) => n.status === 'open').length;
  return (
    <section className="card materials-section" aria-labelledby="needs-queue">
      <h2 id="needs-queue">Остаточные потребности · {open} открыто</h2>
      <p className="caption">Очередь остаточных потребностей ОМТС</p>
      <p className="caption">Общий остаток и открытые поставки распределяются один раз: сначала ближайший срок, затем приоритет заказа.</p>
      {canRefresh && (
        <Button onClick={onRefresh} busy={refreshing}>Пересчитать</Button>
      )}
      {needs.length === 0 ? (
        <p className="muted">Подтверждённых остаточных потребностей пока нет. Сценарные заказы здесь не создают заявок и уведомлений.</p>
      ) : (
        <div className="table-wrap">
          <table>
            <thead>
              <tr>
                {['Статус', 'Причина / заказ', 'Материал', 'Нужно к', 'Потребность', 'Склад', 'Поставки', 'Не покрыто', 'Действие'].map((c) => <th key={c}>{c}</th>)}
              </tr>
            </thead>
            <tbody>
              {needs.map((n) => (
                <tr key={n.id}>
                  <td data-label="Статус">{needStatus(n, today)}</td>
                  <td data-label="Причина / заказ">{n.reason} · {n.order_number}</td>
                  <td data-label="Материал">{n.material_code} · {n.material_name}</td>
                  <td data-label="Нужно к">{dateText(n.need_by) ?? 'Срок не задан'}</td>
                  <td data-label="Потребность">{qtyText(n.gross_qty)} {n.unit}</td>
                  <td data-label="Склад">{qtyText(n.covered_stock_qty)}</td>
                  <td data-label="Поставки">
                    {qtyText(n.covered_supply_qty)}
                    {n.coverage.filter((c) => c.kind === 'purchase').map((c, i) => <span key={i}> · {c.number ?? 'без номера'}: {qtyText(c.qty)}</span>)}
                  </td>
                  <td data-label="Не покрыто">{uncoveredText(n)}</td>
                  <td data-label="Действие"><a href="#purchasing">К закупкам</a></td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {needs.length > 0 && <CoverageDetail needs={needs} />}
    </section>
  );
}
