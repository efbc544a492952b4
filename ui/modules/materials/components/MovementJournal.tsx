import { qtyText, localTime } from '../format';
import { MOVEMENT_KINDS, type Movement } from '../types';
import { VirtualRows } from './VirtualRows';

export function MovementJournal({ movements }: { movements: Movement[] }) {
  return (
    <section className="card materials-section" aria-labelledby="movement-journal">
      <h2 id="movement-journal">Журнал движений · {movements.length} записей</h2>
      {movements.length === 0 ? (
        <p className="muted">Движений пока нет.</p>
      ) : (
        <VirtualRows
          rows={movements}
          rowHeight={52}
          label="Журнал движений"
          render={(m) => (
            <div className="movement-row">
              <div>{MOVEMENT_KINDS[m.kind] ?? m.kind} · {m.item_name} · {qtyText(m.qty)}</div>
              <div className="caption">{m.warehouse_name} · {localTime(m.created_at)} · {m.reference.trim() || 'без основания'}</div>
            </div>
          )}
        />
      )}
    </section>
  );
}
