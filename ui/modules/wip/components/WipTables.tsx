import type { AndonSignal, Buffer, SignalStatus, WipLot } from '../api';
import { displayDecimal } from '../decimal';
import { WindowedTable } from './Windowed';

const ROW = 41;
const VIEW = 480;
const BUFFER_ROW = 140;

export const STATUS_TEXT: Record<SignalStatus, string> = { open: 'Открыт', ack: 'Принят в работу', resolved: 'Закрыт' };

export const BUFFER_NOTE =
  'Занято считается количеством: входная очередь и обработка, годное до передачи, брак и карантин. Если по одному заказу есть оперативные и итоговые записи, система учитывает фактическое количество только один раз.';

export function LotsTable({ lots }: { lots: WipLot[] }) {
  return (
    <section className="card" aria-label="Активное НЗП">
      <h3>Активное НЗП</h3>
      <WindowedTable
        items={lots}
        rowHeight={ROW}
        height={VIEW}
        columns={5}
        head={
          <tr>
            <th>Заказ</th>
            <th>Место</th>
            <th>Кол-во</th>
            <th>Метка</th>
            <th>Возраст, ч</th>
          </tr>
        }
        render={(l) => (
          <tr key={l.id}>
            <td>{l.order_number}</td>
            <td>{l.location_name}</td>
            <td className="num">{displayDecimal(l.qty)}</td>
            <td>{l.label_code}</td>
            <td className="num">{typeof l.age_hours === 'number' ? String(l.age_hours).replace('.', ',') : '—'}</td>
          </tr>
        )}
      />
    </section>
  );
}

interface SignalsProps {
  signals: AndonSignal[];
  /** Commands are offered only after an error-free read while online and none is running. */
  canCommand: boolean;
  onStep(signal: AndonSignal, step: 'ack' | 'resolve'): void;
}

export function SignalsTable({ signals, canCommand, onStep }: SignalsProps) {
  return (
    <section className="card" aria-label="Andon">
      <h3>Andon</h3>
      <WindowedTable
        items={signals}
        rowHeight={ROW}
        height={VIEW}
        columns={4}
        head={
          <tr>
            <th>Проблема</th>
            <th>Статус</th>
            <th>Эскал., мин</th>
            <th />
          </tr>
        }
        render={(s) => (
            <tr key={s.id} data-testid={`signal-${s.id}`}>
              <td>{s.title}</td>
              <td>{STATUS_TEXT[s.status]}</td>
              <td className="num">{s.escalate_after_min}</td>
              <td className="actions">
                {s.status === 'open' && (
                  <button type="button" className="btn-secondary" disabled={!canCommand} onClick={() => onStep(s, 'ack')}>
                    Принять в работу
                  </button>
                )}
                <button type="button" className="btn-secondary" disabled={!canCommand || s.status === 'resolved'} onClick={() => onStep(s, 'resolve')}>
                  Закрыть сигнал
                </button>
              </td>
            </tr>
        )}
      />
    </section>
  );
}

export function BuffersTable({ buffers }: { buffers: Buffer[] }) {
  return (
    <section className="card" aria-label="Фактическая ёмкость буферов">
      <h3>Фактическая ёмкость буферов</h3>
      <WindowedTable
        items={buffers}
        rowHeight={BUFFER_ROW}
        tableClass="buffers"
        height={VIEW}
        columns={4}
        head={
          <tr>
            <th>Буфер</th>
            <th>Занято</th>
            <th>Свободно</th>
            <th>Состав / как освободить</th>
          </tr>
        }
        render={(b) => (
            <tr key={b.work_center}>
              <td>
                {b.code} · {b.name}
              </td>
              <td className="num">
                {displayDecimal(b.occupied)} из {b.cap === null ? '—' : String(b.cap).replace('.', ',')}
              </td>
              <td className="num">{b.free === null ? '—' : displayDecimal(b.free)}</td>
              <td>
                <ul className="wip-rows wip-buffer-rows">
                  {b.rows.map((r, i) => (
                    <li key={i}>
                      {r.order}: {displayDecimal(r.qty)} · {r.state}
                    </li>
                  ))}
                </ul>
                <div className="caption">Освободите обработкой, передачей или решением по браку.</div>
              </td>
            </tr>
        )}
      />
      <p className="caption">{BUFFER_NOTE}</p>
    </section>
  );
}
