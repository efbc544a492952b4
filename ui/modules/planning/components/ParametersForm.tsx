import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import type { Order } from '../api';
import type { ParameterValues } from '../parameters';

export function ParametersForm({ order, busy, onSave, onClose }: { order: Order; busy: boolean; onSave(v: ParameterValues): void; onClose(): void }) {
  const [due, setDue] = useState(order.due_date ?? '');
  const [priority, setPriority] = useState(String(order.priority));
  const [urgency, setUrgency] = useState(String(order.urgency));
  const num = (t: string) => (/^\d{1,5}$/.test(t) ? Number(t) : NaN);
  return (
    <form className="card" aria-label={`${order.number} · параметры заказа`} onSubmit={(e) => { e.preventDefault(); onSave({ due_date: due || null, priority: num(priority), urgency: num(urgency) }); }}>
      <h4>{order.number} · параметры заказа</h4>
      <Field label="Желаемый срок" type="date" value={due} onChange={(e) => setDue(e.target.value)} />
      <Field label="Приоритет (0 — выше)" inputMode="numeric" value={priority} onChange={(e) => setPriority(e.target.value)} />
      <Field label="Срочность (меньше — раньше)" inputMode="numeric" value={urgency} onChange={(e) => setUrgency(e.target.value)} />
      <p className="caption">Изделие, количество и зафиксированный маршрут не меняются. Изменение срока не сдвигает опубликованное задание без нового расчёта и публикации.</p>
      <Button type="submit" variant="primary" busy={busy}>Сохранить параметры</Button>
      <Button variant="ghost" onClick={onClose}>Закрыть</Button>
    </form>
  );
}
