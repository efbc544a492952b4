import type { AndonSignal, Buffer, WipLot } from '../api';
import { ageBars, bufferLine, PANEL_TEXT, signalTiming } from '../panels';
import { WindowedList } from './Windowed';

const VIEW = 360;

interface Props {
  lots: WipLot[];
  buffers: Buffer[];
  signals: AndonSignal[];
  selectedLot: number | null;
  onSelectLot(id: number | null): void;
  now: number;
}

/** The three summary panels; the page shows them only when all three reads succeeded. */
export function SummaryPanels({ lots, buffers, signals, selectedLot, onSelectLot, now }: Props) {
  const ages = ageBars(lots);
  return (
    <div className="wip-panels">
      <section className="card wip-panel" aria-label="Какие партии ждут дольше">
        <h3>Какие партии ждут дольше</h3>
        {selectedLot !== null && (
          <button type="button" className="btn-ghost" onClick={() => onSelectLot(null)}>
            Все партии
          </button>
        )}
        <WindowedList
          items={ages.bars}
          rowHeight={48}
          height={VIEW}
          render={({ lot, share }) => (
            <li key={lot.id}>
              <button
                type="button"
                className={`wip-bar-button${selectedLot === lot.id ? ' selected' : ''}`}
                aria-pressed={selectedLot === lot.id}
                onClick={() => onSelectLot(selectedLot === lot.id ? null : lot.id)}
              >
                <span className="wip-bar-label">
                  {lot.label_code} · {lot.order_number} · {String(lot.age_hours).replace('.', ',')} ч
                </span>
                <span className="wip-bar" aria-hidden="true">
                  <span style={{ width: `${Math.round(share * 100)}%` }} />
                </span>
              </button>
            </li>
          )}
        />
        {ages.badAges && <p className="muted">{PANEL_TEXT.badAges}</p>}
      </section>

      <section className="card wip-panel" aria-label="Буферы участков">
        <h3>Буферы участков</h3>
        <WindowedList
          items={buffers}
          rowHeight={96}
          height={VIEW}
          render={(b) => {
            const line = bufferLine(b);
            return (
              <li key={b.work_center} data-testid={`buffer-${b.code}`}>
                <div>
                  {b.code} · {b.name}
                </div>
                <div className="caption">{line.text}</div>
                {line.bar ? (
                  <>
                    <span className={`wip-bar${line.bar.over ? ' over' : ''}`} role="img" aria-label={`${Math.round(line.bar.share * 100)} %`}>
                      <span style={{ width: `${Math.round(line.bar.share * 100)}%` }} />
                    </span>
                    {line.bar.excess && <div className="wip-excess">{line.bar.excess}</div>}
                  </>
                ) : (
                  <div className="muted">{PANEL_TEXT.unknownShare}</div>
                )}
              </li>
            );
          }}
        />
      </section>

      <section className="card wip-panel" aria-label="Время сигналов Andon">
        <h3>Время сигналов Andon</h3>
        <WindowedList
          items={signals}
          rowHeight={48}
          height={VIEW}
          render={(s) => (
            <li key={s.id}>
              <div>{s.title}</div>
              <div className="caption">{signalTiming(s, now)}</div>
            </li>
          )}
        />
      </section>
    </div>
  );
}
