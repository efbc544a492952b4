import { useId, useMemo, useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Dialog } from '../../../frame/components/Dialog';
import { Field } from '../../../frame/components/Field';
import type { NewPlan, Order } from '../api';
import type { Mode } from '../composition';
import { isDate } from '../dates';

export interface CreatePlanDialogProps {
  organizationPlanner: boolean;
  organization: number;
  /** Plant of a plant planner; organisation planners choose one (or the head contour). */
  site: number | null;
  sites: { id: number; name: string }[];
  orders: Order[];
  busy: boolean;
  /** The creation in flight or unresolved: while set, the form is not sent again. */
  status: string | null;
  /** The created plan, once its identifier is known. */
  createdId?: number | null;
  onCreate(body: NewPlan): void;
  onReread(): void;
  onClose(): void;
}

const HEAD = 'head';

export function CreatePlanDialog(props: CreatePlanDialogProps) {
  const [name, setName] = useState('');
  const [start, setStart] = useState('');
  const [end, setEnd] = useState('');
  const [mode, setMode] = useState<Mode>('on_time');
  const [destination, setDestination] = useState('');
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<number[]>([]);
  const [error, setError] = useState<{ field: string; text: string } | null>(null);
  const base = useId();
  const ids = { name: `${base}-name`, start: `${base}-start`, end: `${base}-end` };

  const site = props.organizationPlanner ? (destination && destination !== HEAD ? Number(destination) : null) : props.site;
  const candidates = useMemo(
    () => props.orders.filter((o) => o.status !== 'done' && o.status !== 'cancelled' && (site === null || o.site === site)),
    [props.orders, site],
  );
  const needle = search.trim().toLowerCase();
  const shown = candidates.filter((o) => !needle || [o.number, o.product_name, o.product_code].some((t) => t.toLowerCase().includes(needle)));

  const fail = (field: 'name' | 'start' | 'end' | 'destination', text: string) => {
    setError({ field, text });
    if (field !== 'destination') document.getElementById(ids[field])?.focus();
  };

  const submit = () => {
    if (props.busy || props.status !== null) return;
    if (!name.trim()) return fail('name', 'Укажите название плана.');
    if (!isDate(start)) return fail('start', 'Укажите дату начала горизонта.');
    if (!isDate(end)) return fail('end', 'Укажите дату окончания горизонта.');
    if (end < start) return fail('end', 'Дата окончания не может быть раньше даты начала.');
    if (props.organizationPlanner && !destination) return fail('destination', 'Выберите, для кого создаётся план.');
    if (props.organizationPlanner && chosen.length === 0) return fail('destination', 'Выберите хотя бы один заказ.');
    const valid = new Set(candidates.map((o) => o.id));
    if (chosen.some((o) => !valid.has(o))) return fail('destination', 'Заказы должны относиться к выбранному заводу.');
    setError(null);
    props.onCreate({
      organization: props.organization, name: name.trim(), horizon_start: start, horizon_end: end, mode,
      ...(site !== null ? { site } : {}), order_ids: chosen,
    });
  };

  return (
    <Dialog
      title="Создать план"
      onClose={props.onClose}
      pending={props.busy}
      footer={
        <Button variant="primary" busy={props.busy} disabled={props.status !== null} onClick={submit}>
          {props.organizationPlanner ? 'Создать и рассчитать план' : 'Создать план завода'}
        </Button>
      }
    >
      <Field id={ids.name} label="Название" placeholder="План следующей недели" value={name} onChange={(e) => setName(e.target.value)}
        error={error?.field === 'name' ? error.text : undefined} />
      <Field id={ids.start} label="Начало горизонта" type="date" value={start} onChange={(e) => setStart(e.target.value)}
        error={error?.field === 'start' ? error.text : undefined} />
      <Field id={ids.end} label="Конец горизонта" type="date" value={end} onChange={(e) => setEnd(e.target.value)}
        error={error?.field === 'end' ? error.text : undefined} />
      <label className="field">
        <span>Стратегия</span>
        <select value={mode} onChange={(e) => setMode(e.target.value as Mode)}>
          <option value="on_time">Точно в срок</option>
          <option value="min_changeovers">Группировать переналадки</option>
        </select>
      </label>
      {props.organizationPlanner && (
        <>
          <label className="field">
            <span>Для кого создаётся план</span>
            <select value={destination} onChange={(e) => { setDestination(e.target.value); setChosen([]); }}>
              <option value="">—</option>
              <option value={HEAD}>Головной контур (не виден заводам)</option>
              {props.sites.map((s) => <option key={s.id} value={String(s.id)}>{s.name}</option>)}
            </select>
          </label>
          <fieldset>
            <legend>Заказы для этого плана</legend>
            <input aria-label="Поиск заказов" value={search} onChange={(e) => setSearch(e.target.value)} />
            <p className="caption">Выбрано: {chosen.length}. Поиск не снимает выбранные заказы.</p>
            {shown.map((o) => (
              <label key={o.id} className="check">
                <input type="checkbox" checked={chosen.includes(o.id)}
                  onChange={(e) => setChosen((c) => (e.target.checked ? [...c, o.id] : c.filter((x) => x !== o.id)))} />
                {o.number} · {o.product_name} · {o.qty} шт.
              </label>
            ))}
          </fieldset>
        </>
      )}
      {error?.field === 'destination' && <p role="alert" className="field-error">{error.text}</p>}
      {props.status && <p role="status">{props.status}</p>}
      {props.status && props.status.includes('Этапы не атомарны') && (
        <Button onClick={props.onReread}>Перечитать планы{props.createdId ? ' и открыть созданный' : ''}</Button>
      )}
    </Dialog>
  );
}
