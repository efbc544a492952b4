import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { VIEW_LABELS, VIEW_TEXT, plantPage, type Execution, type View } from '../views';

export interface ViewsToolbarProps {
  view: View;
  onView(view: View): void;
  plants: { id: number; name: string }[];
  counts: Map<number, number>;
  /** The chosen plant, or null for all of them. */
  site: number | null;
  /** Organisation planners may look at all plants at once. */
  allowAll: boolean;
  onSite(site: number | null): void;
  execution: Execution;
  onExecution(execution: Execution): void;
}

/** The views of the calculation, the plant filter (searched, a page at a time) and the execution filter. */
export function ViewsToolbar(props: ViewsToolbarProps) {
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(0);
  const found = plantPage(props.plants, search, page);
  return (
    <div className="toolbar plan-views" role="toolbar" aria-label="Представление расчёта">
      <div className="row" role="group" aria-label="Вид">
        {(Object.keys(VIEW_LABELS) as View[]).map((v) => (
          <Button key={v} variant={props.view === v ? 'primary' : 'ghost'} aria-pressed={props.view === v} onClick={() => props.onView(v)}>
            {VIEW_LABELS[v]}
          </Button>
        ))}
      </div>
      <fieldset className="plant-filter">
        <legend>Завод</legend>
        <input aria-label="Поиск завода" value={search} onChange={(e) => { setSearch(e.target.value); setPage(0); }} />
        {props.allowAll && (
          <label>
            <input type="radio" name="plan-plant" checked={props.site === null} onChange={() => props.onSite(null)} /> Все заводы
          </label>
        )}
        {found.rows.map((p) => (
          <label key={p.id}>
            <input type="radio" name="plan-plant" checked={props.site === p.id} onChange={() => props.onSite(p.id)} /> {p.name}
            <span className="caption"> · {VIEW_TEXT.plantCount(props.counts.get(p.id) ?? 0)}</span>
          </label>
        ))}
        {found.pages > 1 && (
          <div className="row">
            <Button variant="ghost" disabled={found.page === 0} onClick={() => setPage(found.page - 1)}>Назад</Button>
            <Button variant="ghost" disabled={found.page >= found.pages - 1} onClick={() => setPage(found.page + 1)}>Далее</Button>
          </div>
        )}
      </fieldset>
      <label>
        <span>Исполнение</span>
        <select aria-label="Исполнение" value={props.execution} onChange={(e) => props.onExecution(e.target.value as Execution)}>
          <option value="all">Весь расчёт</option>
          <option value="in_progress">Статус этапа «В работе»</option>
        </select>
      </label>
    </div>
  );
}
