import { ModuleFrame } from '../../../frame/layout/ModuleFrame';
import { useFormReport, WorkArea } from '../../../frame/workArea/WorkArea';
import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError } from '../../../frame/api/client';
import { readBuffers, readLots, readSignals, stepSignal, type AndonSignal, type Buffer, type WipLot } from '../api';
import { SummaryPanels } from '../components/SummaryPanels';
import { BuffersTable, LotsTable, SignalsTable } from '../components/WipTables';
import { useWorkScope } from '../scope';
import '../wip.css';

export const WIP_TEXT = {
  reading: 'Читаем партии, буферы и сигналы…',
  offline: 'Нет соединения. Ранее прочитанные сведения могут быть неактуальны.',
  kept: 'Успешно прочитанные разделы сохранены; данные с ошибкой могли устареть.',
  confirmed: 'Сервер подтвердил команду. Состояние строки изменится после подтверждённого чтения; повторять команду ради обновления не нужно.',
  noAnswer: 'Подтверждение команды не получено. Строка сохранена.',
  notReread: 'Команда подтверждена, но состояние не обновлено.',
} as const;

interface Section<T> {
  data: T[] | null;
  error: string | null;
}

const empty = <T,>(): Section<T> => ({ data: null, error: null });
const messageOf = (e: unknown) => (e instanceof Error ? e.message.replace(/\.$/, '') : String(e));

/** A failed read keeps the section's earlier data, except a refusal of access (401/403), which clears it. */
function settle<T>(prev: Section<T>, result: PromiseSettledResult<T[]>, name: string): Section<T> {
  if (result.status === 'fulfilled') return { data: result.value, error: null };
  const denied = result.reason instanceof ApiError && (result.reason.status === 401 || result.reason.status === 403);
  return { data: denied ? null : prev.data, error: `${name}: ${messageOf(result.reason)}. ${WIP_TEXT.kept}` };
}

export function WipAndonPage() {
  const scope = useWorkScope();
  const org = scope?.organization ?? null;
  const [lots, setLots] = useState<Section<WipLot>>(empty);
  const [signals, setSignals] = useState<Section<AndonSignal>>(empty);
  const [buffers, setBuffers] = useState<Section<Buffer>>(empty);
  const [reading, setReading] = useState(false);
  const [online, setOnline] = useState(() => navigator.onLine !== false);
  const [selectedLot, setSelectedLot] = useState<number | null>(null);
  const [running, setRunning] = useState(false);
  const [commandText, setCommandText] = useState<{ text: string; ok: boolean } | null>(null);
  const round = useRef(0);

  const read = useCallback(async (): Promise<string | null> => {
    if (org === null) return null;
    const mine = ++round.current;
    setReading(true);
    const [l, s, b] = await Promise.allSettled([readLots(org), readSignals(org), readBuffers(org)]);
    if (mine !== round.current) return null;
    setLots((p) => settle(p, l, 'Партии'));
    setSignals((p) => settle(p, s, 'Сигналы'));
    setBuffers((p) => settle(p, b, 'Буферы'));
    setReading(false);
    return s.status === 'rejected' ? messageOf(s.reason) : null;
  }, [org]);

  useEffect(() => {
    setLots(empty());
    setSignals(empty());
    setBuffers(empty());
    setSelectedLot(null);
    void read();
  }, [read]);

  useEffect(() => {
    const update = () => setOnline(navigator.onLine !== false);
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);

  const step = async (signal: AndonSignal, which: 'ack' | 'resolve') => {
    if (org === null || running) return;
    setRunning(true);
    setCommandText(null);
    try {
      try {
        await stepSignal(org, signal.id, which);
      } catch (e) {
        setCommandText({ text: `${WIP_TEXT.noAnswer} ${messageOf(e)}.`, ok: false });
        return;
      }
      const failed = await read();
      setCommandText(failed === null ? { text: WIP_TEXT.confirmed, ok: true } : { text: `${WIP_TEXT.notReread} ${failed}.`, ok: false });
    } finally {
      setRunning(false);
    }
  };

  // A signal command in flight holds the page until its answer.
  useFormReport({ dirty: false, pending: running });

  const allRead = lots.data && signals.data && buffers.data && !lots.error && !signals.error && !buffers.error;
  const canCommand = !running && !reading && online && signals.data !== null && signals.error === null;
  const shownLots = lots.data && selectedLot !== null ? lots.data.filter((l) => l.id === selectedLot) : lots.data;

  return (
    <WorkArea>
      <ModuleFrame title="НЗП и Andon">
        <div className="wip-page">
          {!online && <div className="notice notice-warning">{WIP_TEXT.offline}</div>}
          {reading && <div className="muted" role="status">{WIP_TEXT.reading}</div>}
          {[lots.error, signals.error, buffers.error].filter(Boolean).map((e) => (
            <div key={e} className="notice notice-refusal" role="alert">
              {e}
            </div>
          ))}
          {commandText && <div className={`notice ${commandText.ok ? '' : 'notice-warning'}`} role="status">{commandText.text}</div>}
          {allRead && (
            <SummaryPanels
              lots={lots.data!}
              buffers={buffers.data!}
              signals={signals.data!}
              selectedLot={selectedLot}
              onSelectLot={setSelectedLot}
              now={Date.now()}
            />
          )}
          {shownLots && <LotsTable lots={shownLots} />}
          {signals.data && <SignalsTable signals={signals.data} canCommand={canCommand} onStep={(s, w) => void step(s, w)} />}
          {buffers.data && <BuffersTable buffers={buffers.data} />}
        </div>
      </ModuleFrame>
    </WorkArea>
  );
}
