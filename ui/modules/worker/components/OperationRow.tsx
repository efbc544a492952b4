import type { Operation } from '../api';
import { CARD_TEXT, STATUS_LABEL } from '../texts';
import { formatLocal } from '../zone';

/** One operation of the list, as a button that opens its card. */
export function OperationRow({ op, zone, onOpen }: { op: Operation; zone: string | null; onOpen(): void }) {
  const q = op.quantities;
  const start = op.assigned_for_at ? formatLocal(op.assigned_for_at, zone ?? 'UTC') : CARD_TEXT.notSet;
  return (
    <button type="button" className="card worker-op" onClick={onOpen} aria-label={`${CARD_TEXT.order}${op.order_number} · ${op.title}`}>
      <span className="worker-row">
        <strong>{`${CARD_TEXT.order}${op.order_number}`}</strong>
        <span className="badge" data-status={op.status}>{STATUS_LABEL[op.status] ?? op.status}</span>
      </span>
      <span className="worker-op-title">{op.title}</span>
      <span>{op.product_name}</span>
      <span className="muted">{op.work_center ?? CARD_TEXT.noCenter}</span>
      <span className="worker-figures">
        <span>{`${CARD_TEXT.plan} ${op.planned_min ?? '—'}`}</span>
        <span>{`${CARD_TEXT.counted} ${op.actual_min ?? '—'}`}</span>
        <span>{`${CARD_TEXT.good} ${q.good ?? '—'}`}</span>
        <span>{`${CARD_TEXT.scrap} ${q.scrap ?? '—'}`}</span>
      </span>
      <span className="caption">{`${CARD_TEXT.inWork}${q.in_work ?? '—'}${CARD_TEXT.plannedStart}${start}`}</span>
    </button>
  );
}
