import { useState } from 'react';
import { dateText, isPositive, localTime, qtyText } from '../format';
import type { Availability, AvailabilityRow } from '../types';
import { VirtualRows } from './VirtualRows';

const COLUMNS = [
  'Материал / состояние', 'Физически', 'Карантин / блок / брак', 'Резерв', 'Доступно', 'Потребность', 'Дефицит сейчас',
  'Заказано, не подтверждено', 'Подтверждено / в пути', '1С и свежесть',
];

export function openSupplyText(r: AvailabilityRow): string {
  let text = qtyText(r.ordered_unconfirmed_qty);
  if (isPositive(r.overdue_open_qty)) text += ` · просрочено ${qtyText(r.overdue_open_qty)}`;
  if (isPositive(r.late_open_qty)) text += ` · позже потребности ${qtyText(r.late_open_qty)}`;
  if (isPositive(r.undated_open_qty)) text += ` · без ETA ${qtyText(r.undated_open_qty)}`;
  return text;
}

export function onecText(r: AvailabilityRow): string {
  const snapshot = r.freshness?.onec_snapshot_at ?? null;
  if (!snapshot) return 'Снимка 1С нет';
  const delta = r.onec_comparison?.delta_mes_minus_1c ?? null;
  let text = delta !== null ? ` · QOR − 1С: ${qtyText(delta)}` : ' · снимок неполный, разность не рассчитана';
  if (r.freshness.mes_updated_at) text += ` · QOR: ${localTime(r.freshness.mes_updated_at)} · 1С: ${localTime(snapshot)}`;
  return text.replace(/^ · /, '');
}

function Details({ row }: { row: AvailabilityRow }) {
  return (
    <div className="availability-details card" aria-label="Подробности обеспеченности">
      <strong>{row.product}</strong>
      <ul>
        {row.demand_details.map((d, i) => (
          <li key={`d${i}`}>
            Заказ {d.order_number}, нужно к {dateText(d.need_by) ?? 'Срок не задан'}
            {d.is_fallback
              ? ' Дата взята из срока заказа: операция материала отдельно не связана.'
              : ' Дата — начало первой операции последнего опубликованного плана.'}
          </li>
        ))}
        {row.purchase_documents.map((p, i) => (
          <li key={`p${i}`}>Заказ поставщику {p.number}: осталось {qtyText(p.remaining_qty)}, принято {qtyText(p.received_qty)}</li>
        ))}
        {isPositive(row.internal_in_transit_qty) && (
          <li>Во внутреннем перемещении: {qtyText(row.internal_in_transit_qty)}; до приёмки на складе назначения недоступно.</li>
        )}
      </ul>
    </div>
  );
}

export function AvailabilityTable({ availability }: { availability: Availability }) {
  const [open, setOpen] = useState<number | null>(null);
  const rows = availability.rows;
  const selected = rows.find((r) => r.item_ids[0] === open) ?? null;
  return (
    <section className="card materials-section" aria-labelledby="availability">
      <h2 id="availability">Единая обеспеченность материалов</h2>
      <p className="caption">Расчёт: {localTime(availability.generated_at)}</p>
      {rows.length === 0 ? (
        <p className="muted">Материалы, остатки и подтверждённые потребности пока отсутствуют.</p>
      ) : (
        <div className="availability-table">
          <div className="availability-row availability-head" aria-hidden="true">
            {COLUMNS.map((c) => <span key={c}>{c}</span>)}
          </div>
          <VirtualRows
            rows={rows}
            rowHeight={68}
            label="Обеспеченность материалов"
            render={(r) => (
              <button
                type="button"
                className={`availability-row${open === r.item_ids[0] ? ' is-open' : ''}`}
                aria-expanded={open === r.item_ids[0]}
                onClick={() => setOpen(open === r.item_ids[0] ? null : r.item_ids[0]!)}
              >
                <span data-label={COLUMNS[0]}>{r.product} <span className="caption">{r.coverage_label}</span></span>
                <span data-label={COLUMNS[1]}>{qtyText(r.physical_qty)} {r.unit}</span>
                <span data-label={COLUMNS[2]}>{qtyText(r.quarantine_qty)} / {qtyText(r.blocked_qty)} / {qtyText(r.rejected_qty)}</span>
                <span data-label={COLUMNS[3]}>{qtyText(r.reserved_qty)}</span>
                <span data-label={COLUMNS[4]}>{qtyText(r.available_qty)}</span>
                <span data-label={COLUMNS[5]}>{qtyText(r.demand_qty)}</span>
                <span data-label={COLUMNS[6]}>{qtyText(r.shortage_now_qty)}</span>
                <span data-label={COLUMNS[7]}>{openSupplyText(r)}</span>
                <span data-label={COLUMNS[8]}>Не регистрируется в текущей модели</span>
                <span data-label={COLUMNS[9]}>{onecText(r)}</span>
              </button>
            )}
          />
          {selected && <Details row={selected} />}
        </div>
      )}
    </section>
  );
}
