import { Button } from '../../../frame/components/Button';
import type { CompositionRecord, Phase } from '../composition';

const PHASE: Record<Phase, string> = { add: 'Добавление заказов', remove: 'Удаление заказов из состава', compute: 'Расчёт' };
const list = (ids: number[]) => (ids.length ? ids.join(', ') : 'пусто');

export interface ReviewCardProps {
  records: CompositionRecord[];
  current: { id: number; orders: number[]; mode: string } | null;
  onRead(): void;
  onAccept(record: CompositionRecord): void;
}

/** Changes of the plan kept on this device, unfinished ones first with what is known of them. */
export function ReviewCard({ records, current, onRead, onAccept }: ReviewCardProps) {
  const open = records.filter((r) => r.status !== 'reviewed' && r.status !== 'complete');
  const done = records.filter((r) => r.status === 'reviewed' || r.status === 'complete');
  return (
    <section className="card" aria-label="Проверка изменения плана">
      <h3>Проверка изменения плана</h3>
      {open.map((r) => (
        <div key={r.id} data-status={r.status}>
          <p>План №{r.plan} · {r.action === 'compute' ? 'состав и расчёт' : 'состав'}</p>
          <p>Исходный состав: {list(r.before)}. Выбрано: {list(r.chosen)}. Стратегия: {r.mode === 'on_time' ? 'по срокам' : 'минимум переналадок'}.</p>
          <p>Подтверждено сервером: {r.acknowledged.length ? r.acknowledged.map((p) => PHASE[p]).join(', ') : 'ни одного этапа'}.</p>
          {(r.status === 'unknown' || r.status === 'prepared') && (
            <p>Исход этапа «{PHASE[r.pending ?? r.phases[r.acknowledged.length] ?? 'compute']}» не подтверждён. Предыдущие изменения не откатываются. Чтение плана не отменяет старый запрос: зависимые записи в этот план остаются заблокированы. Другие планы доступны.</p>
          )}
          {r.status === 'acknowledged' && <p>Все отправленные этапы подтверждены. Перед новой командой перечитайте план и явно примите текущее состояние.</p>}
          {r.status === 'refused' && <p>Сервер отказал на одном этапе. Ранее подтверждённые этапы сохраняются; перед новой командой проверьте фактический состав.</p>}
          <Button onClick={onRead}>Прочитать текущее состояние — без записи</Button>
          <Button onClick={() => onAccept(r)}>Принять прочитанное состояние и заменить мой выбор</Button>
        </div>
      ))}
      {current && (
        <p>
          Сейчас в плане №{current.id}: {list(current.orders)} · {current.mode === 'on_time' ? 'по срокам' : 'минимум переналадок'}. Это текущее чтение, не доказательство выполнения или отмены старого запроса.
        </p>
      )}
      {done.length > 0 && (
        <details>
          <summary>История подтверждённых или проверенных изменений</summary>
          <ul>{done.map((r) => <li key={r.id}>План №{r.plan} · {list(r.before)} → {list(r.chosen)}</li>)}</ul>
        </details>
      )}
    </section>
  );
}
