import type { Operation, OperationDetail } from '../api';
import { StepExtras } from '../extras';
import { CARD_TEXT, STATUS_LABEL } from '../texts';
import { FactForms } from './FactForms';

interface Props {
  op: Operation & Partial<OperationDetail>;
  organization: number;
  user: number;
  online: boolean;
  onApplied(): void;
  onDirty(dirty: boolean): void;
  onClose(): void;
}

function left(op: Operation): string {
  return op.quantities.in_work ?? '—';
}

/** One operation: what to do, the metrics, the machine, the forms and the worker's extra sections. */
export function OperationCard({ op, organization, user, online, onApplied, onDirty, onClose }: Props) {
  return (
    <article className="card worker-card" aria-label={`${CARD_TEXT.order}${op.order_number} · ${op.title}`}>
      <header className="worker-row">
        <div>
          <div className="caption">{`${CARD_TEXT.order}${op.order_number}`}</div>
          <h3>{op.title}</h3>
          <div>{op.product_name}</div>
          <div className="muted">{op.work_center ?? CARD_TEXT.noCenter}</div>
        </div>
        <span className="badge">{STATUS_LABEL[op.status] ?? op.status}</span>
        <button type="button" className="btn-ghost" onClick={onClose}>{CARD_TEXT.close}</button>
      </header>
      {op.movement && <p>{op.movement}</p>}
      <section aria-label={CARD_TEXT.todo}>
        <h4>{CARD_TEXT.todo}</h4>
        <p>{op.operation_notes ? op.operation_notes : CARD_TEXT.noNotes}</p>
      </section>
      <dl className="worker-metrics">
        <div><dt>{CARD_TEXT.plan}</dt><dd>{op.planned_min ?? '—'}{op.planned_min !== null ? CARD_TEXT.minutes : ''}</dd></div>
        <div><dt>{CARD_TEXT.fact}</dt><dd>{op.actual_min ?? '—'}{op.actual_min !== null ? CARD_TEXT.minutes : ''}</dd></div>
        <div><dt>{CARD_TEXT.left}</dt><dd>{left(op)}</dd></div>
        <div><dt>{CARD_TEXT.signals}</dt><dd>{op.open_alarms}</dd></div>
        <div><dt>{CARD_TEXT.good}</dt><dd>{op.quantities.good ?? '—'}</dd></div>
        <div><dt>{CARD_TEXT.scrap}</dt><dd>{op.quantities.scrap ?? '—'}</dd></div>
      </dl>
      {/* A cached list row carries no machine data: nothing is claimed about the machine until the detail is read. */}
      {op.equipment !== undefined && <section aria-label={CARD_TEXT.machine}>
        <h4>{CARD_TEXT.machine}</h4>
        {op.equipment ? (
          <p>
            {`${op.equipment.code} · ${op.equipment.name}`}
            <br />
            {`${op.equipment.model} · ${CARD_TEXT.inventory}${op.equipment.inventory_number}`}
          </p>
        ) : (
          <p className="muted">{CARD_TEXT.noMachine}</p>
        )}
      </section>}
      <FactForms op={op} user={user} organization={organization} onApplied={onApplied} onDirty={onDirty} />
      <StepExtras stepId={op.id} organizationId={organization} online={online} showMeters={false} showStandard={false} showMachineCard={false} />
      {op.standard && (
        <section aria-label="Стандарт работы">
          <h4>{`${CARD_TEXT.standard}${op.standard.code}${CARD_TEXT.version}${op.standard.version}`}</h4>
          <div>{op.standard.title}</div>
          <p>{op.standard.summary || CARD_TEXT.noSummary}</p>
        </section>
      )}
    </article>
  );
}
